// A return clears only the slots above the caller's top: the registers that held a call's
// `this` and arguments keep their values until reused.
class O { function m(v) { return v; } }
local o = O();
local w = o.weakref();
foreach (v in [1, 2, 3]) o.m(v);
o = null;
print((w.ref() != null) + "\n");
local p = O();
local wp = p.weakref();
p = null;
print((wp.ref() != null) + "\n");
function f() {
    local q = O();
    local wq = q.weakref();
    q.m(1);
    q = null;
    return wq;
}
print((f().ref() != null) + "\n");
