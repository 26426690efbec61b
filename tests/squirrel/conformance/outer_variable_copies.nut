// An outer variable is read into a register each time it is used: `++`, `--` and compound
// assignments change that copy and give its value, the outer variable stays as it is, and
// `=` is refused (as a compile error once the right-hand side is read).
local x = 1;
local f = function() : (x) {
  local a = x++;
  local b = ++x;
  local c = (x += 5);
  local d = x--;
  --x;
  x *= 3;
  return a + " " + b + " " + c + " " + d + " " + x;
}
print(f() + " | " + x + "\n");
local s = "t";
local g = function() : (s) { s += "u"; return s; }
print(g() + " " + (function() : (s) { return s += "v"; })() + "\n");
local n = null;
local h = function() : (n) { return n++; }
try { h(); } catch (e) { print(e + "\n"); }
try {
  compilestring("local y = 1; local k = function() : (y) { y = 2 +\n 3; }");
} catch (e) {
  print(e + "\n");
}
