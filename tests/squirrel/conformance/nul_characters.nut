// print, format, split and regexp see a string up to its first NUL character (as the C library
// does), and a NUL that format writes with %c counts in its length.
print("ab\x0!cd" + "|\n");
print("\n");
print(format("%s|", "ab\x0!cd") + "\n");
print(format("x%cy", 0).len() + " " + format("%c", 0).len() + " " + format("%3c", 0).len() + "\n");
print(format("12\x0!%d", 5) + "|\n");
local parts = split("a,b\x0!c,d", ",");
print(parts.len() + " " + parts[1] + "\n");
print(split("a,b", ",\x0!").len() + "\n");
local r = regexp("b\x0!c");
print(r.match("b") + " " + r.match("bc") + "\n");
local s = regexp("c");
print((s.search("ab\x0!c") == null) + " " + s.search("ab\x0!c", 4).begin + "\n");
print(regexp("x").match("x\x0!y") + "\n");
