// Compiled functions written with writeclosuretofile load back and run as their source does:
// comparisons that jump, comparisons with small integers, loops, traps, classes, generators,
// outer variables and varargs all pass the loader's check.
local source = @"
local a = 3, b = 7, out = [];
if (a < b) out.append(""lt"");
if (a >= 3) out.append(""ge3"");
if (b != 7) out.append(""never""); else out.append(""ne"");
while (a < 5) { a++; out.append(a); }
foreach (i, v in [10, 20]) out.append(i + v);
try { throw ""boom""; } catch (e) { out.append(e); }
class Point { x = 0; y = 0; constructor(px, py) { x = px; y = py; } function sum() { return x + y; } }
out.append(Point(2, 5).sum());
function gen() { for (local i = 0; i < 3; i += 1) yield i * 2; }
foreach (v in gen()) out.append(v);
local k = 40;
local add = function(n) : (k) { return k + n; };
out.append(add(2));
function count(...) { return vargc; }
out.append(count(1, 2, 3));
out.append(1.5 * 2);
local t = { one = 1 };
out.append(""one"" in t);
delete t.one;
out.append(t.len());
return out;
";
local compiled = compilestring(source, "roundtrip");
writeclosuretofile("roundtrip.cnut", compiled);
local loaded = loadfile("roundtrip.cnut");
local direct = compiled();
local again = loaded();
foreach (i, v in again)
    print((v == null ? "null" : v) + (v == direct[i] ? "" : " differs") + "\n");
print(again.len() == direct.len() ? "same length\n" : "different length\n");
