// An error thrown inside a metamethod does not come through: the operation falls back to its
// own error (arithmetic, negate, call, index, _nexti, comparison) or result (typeof), a failing
// _newslot or _delslot on a table to the plain operation, and a failing _cloned, _inherited or
// _newmember is ignored.
class V {
  function _add(o) { throw "add threw"; }
  function _sub(o) { throw "sub threw"; }
  function _mul(o) { throw "mul threw"; }
  function _unm() { throw "unm threw"; }
  function _typeof() { throw "typeof threw"; }
  function _call(t, a) { throw "call threw"; }
  function _set(k, v) { throw "set threw"; }
  function _get(k) { throw "get threw"; }
  function _nexti(i) { throw "nexti threw"; }
  function _cmp(o) { throw "cmp threw"; }
  function _cloned(o) { throw "cloned threw"; }
}
vv <- V();
foreach (name, f in {
  add = function() { return vv + 1; },
  sub = function() { return vv - 1; },
  mul = function() { return vv * 2; },
  unm = function() { return -vv; },
  typeof_ = function() { return typeof vv; },
  call = function() { return vv(1); },
  set = function() { vv.x = 1; return "set"; },
  get = function() { return vv.x; },
  nexti = function() { foreach (a in vv) {} return "iterated"; },
  cmp = function() { return vv < 1; },
  cloned = function() { local c = clone vv; return typeof c; }
}) {
  try { print(name + ": " + f() + "\n"); } catch (e) { print(name + " error: " + e + "\n"); }
}
local d = { _newslot = function(k, v) { throw "newslot threw"; }, _delslot = function(k) { throw "delslot threw"; } };
local t = {};
t = delegate d : t;
try { t.a <- 1; print("newslot: " + t.a + "\n"); } catch (e) { print("newslot error: " + e + "\n"); }
try { delete t.a; print("delslot: " + ("a" in t) + "\n"); } catch (e) { print("delslot error: " + e + "\n"); }
class Base { function _inherited(attr) { throw "inherited threw"; } function _newmember(i, k, v, a) { throw "newmember threw"; } }
try { class Derived extends Base { x = 1; } print("inherited ok\n"); } catch (e) { print("inherited error: " + e + "\n"); }
