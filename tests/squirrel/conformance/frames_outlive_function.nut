// A function whose only reference is its own running frame is freed as the frame ends: by a
// tail call, a return or a throw. The call still completes.
function add(a, b, c) { return a + b + c; }
::tail <- compilestring("::tail = null; return ::add(1, 2, 3)");
print(tail() + "\n");
::plain <- compilestring("::plain = null; return 5");
print(plain() + "\n");
::thrower <- compilestring("::thrower = null; throw \"gone\"");
try { thrower(); } catch (e) { print(e + "\n"); }
::chain <- compilestring("::chain = null; return ::tail2()");
::tail2 <- compilestring("::tail2 = null; return ::add(4, 5, 6)");
print(chain() + "\n");
