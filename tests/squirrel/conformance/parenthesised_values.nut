// A parenthesised expression is a value: a call of it passes the caller's this, and it cannot
// be assigned, created, incremented or updated.
local x = 5;
local y = (x) + 1;
local o = { v = 3, f = function() { return this; } };
local w = (o.v) * 2;
print(y + " " + w + " " + ((o.f)() == this) + " " + (o.f() == o) + "\n");
foreach (src in ["local x = 0\n(x) = 1", "local t = {}\n(t.a) <- 1", "local x = 0\n(x)++", "local t = {a=1}\n(t.a) += 1"])
  try { compilestring(src); print("compiled\n"); } catch (e) { print(e + "\n"); }
