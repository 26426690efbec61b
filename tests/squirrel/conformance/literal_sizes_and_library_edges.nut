// A table literal is made with room for its slots: its iteration order is that of a table of
// that size filled in order (8 nodes for 5 to 8 slots), not of one grown from 4.
foreach (k, v in {fn=1, nat=2, cls=3, gen=4, th=5, wr=6, bl=7}) print(k + " ");
print("\n");
foreach (k, v in {a=1, b=2, c=3, d=4, e=5}) print(k + " ");
print("\n");
// Attribute tables are table literals too.
class C </ fn=1, nat=2, cls=3, gen=4, th=5, wr=6, bl=7 /> { x = 1; }
foreach (k, v in C.getattributes(null)) print(k + " ");
print("\n");

// rstrip alone never looks at the first character.
print("[" + rstrip("   ") + "][" + strip("   ") + "][" + lstrip("   ") + "][" + rstrip(" a  ") + "]\n");

// find runs only while the start is inside the text.
print(("abc".find("", 3) == null) + " " + ("".find("") == null) + " " + "abc".find("", 2) + " " + "abc".find("c", 2) + "\n");

// A sort comparator may return a float (truncated to an integer); a result that is not a
// number leaves the order unspecified, and is no error.
local a = [5.5, 1.2, 3.9, 8.25];
a.sort(function(x, y) { return x - y; });
foreach (v in a) print(v + " ");
print("\n");
local b = [2, 1, 3];
b.sort(function(x, y) { return "not a number"; });
print(b.len() + "\n");

// A blob's elements take numbers only.
local bl = blob(4);
try { bl[0] = "a"; print("stored\n"); } catch (e) print(e + "\n");
bl[1] = 65;
print(bl[1] + "\n");

// call and pcall need an environment; acall and pacall an array that starts with one.
function f() { return 5; }
local calls = [
    ["call", function() { return f.call(); }],
    ["pcall", function() { return f.pcall(); }],
    ["acall", function() { return f.acall([]); }],
    ["pacall", function() { return f.pacall([]); }]
];
foreach (c in calls) {
    try { print(c[0] + ": " + c[1]() + "\n"); } catch (e) print(c[0] + ": " + e + "\n");
}
print(f.call(this) + " " + f.acall([this]) + "\n");

// Regular expression counts are kept in 16 bits; an open count wants "," or "}".
local r = regexp("a{99999}");
print(r.match("aaa") + "\n");
try { regexp("a{1"); } catch (e) print(e + "\n");
try { regexp("a{1234567890}"); } catch (e) print(e + "\n");
