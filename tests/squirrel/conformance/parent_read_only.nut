// .parent can only be read: writing, creating, updating or calling it is a compile error.
local d = { x = 1 };
local t = delegate d : { y = 2 };
print((t.parent == d) + " " + t.parent.x + "\n");
foreach (src in ["t.parent = {}", "t.parent <- {}", "t.parent += 1", "t.parent++", "t.parent()"])
  try { compilestring("local t = {}\n" + src); print("compiled\n"); } catch (e) { print(e + "\n"); }
