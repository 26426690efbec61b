// A _cmp that throws makes the comparison fail with the comparison's own error (2.1.1's
// spelling), not the metamethod's.
class A { function _cmp(o) { throw "boom"; } }
try { print(A() < A()); } catch (e) print(e + "\n");
try { print(A() >= A()); } catch (e) print(e + "\n");
local arr = [A(), A()];
try { arr.sort(); } catch (e) print(e + "\n");
