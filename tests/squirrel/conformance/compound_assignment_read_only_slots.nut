// A compound assignment, ++ or -- on a slot that can be read but not written does not fail:
// the expression's value is the new value, and the slot keeps its old one. Plain `=` on such a
// slot stays an error.
class Counter {
    static count = 0;
    constructor() { count++; print("count++ in the constructor: " + count + "\n"); }
    function Add() { local v = (count += 5); return v + " " + count; }
}
local c = Counter();
print(c.Add() + " " + Counter.count + "\n");

class Member { x = 1; }
local m = Member();
print((Member.x += 2) + " " + Member.x + "\n");
print((Member.x++) + " " + (++Member.x) + " " + Member.x + "\n");
try { Member.x = 3; } catch (e) print("=: " + e + "\n");

class Getter { function _get(k) { return 10; } }
local g = Getter();
print((g.y += 1) + " " + (g.y++) + " " + (--g.y) + " " + g.y + "\n");
try { g.y = 1; } catch (e) print("=: " + e + "\n");

local s = "abc";
print((s[0] += 1) + " " + (s[1]++) + " " + s + "\n");
try { s[0] = 1; } catch (e) print("=: " + e + "\n");
