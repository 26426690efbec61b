// A constructor runs as a frame of the machine like any function: an error inside it reports
// every frame with its locals, constructors nest as deep as calls do, suspend() inside one
// parks its thread, and the call gives the instance whatever the constructor returns.
class Ok {
  a = 0;
  constructor(v) { a = v; return 99; }
}
function tail() { return Ok(7); }
print(Ok(5).a + " " + tail().a + "\n");

depth <- 0;
class Deep {
  constructor(n) {
    ::depth = n;
    if (n < 500) Deep(n + 1);
  }
}
Deep(0);
print(depth + "\n");

class Parked {
  v = 0;
  constructor() { v = suspend("in a constructor"); }
}
local th = newthread(function() { local p = Parked(); return p.v; });
print(th.call() + "\n");
print(th.wakeup(42) + "\n");

class Inner {
  value = null;
  constructor(v) {
    local doubled = v * 2;
    value = doubled + null.missing;
  }
}
class Outer {
  inner = null;
  constructor(x) {
    local y = x + 1;
    inner = Inner(y);
  }
}
function make() { return Outer(1); }
try {
  make();
} catch (e) {
  print("caught: " + e + "\n");
}
make();
