// collectgarbage() counts the unreachable objects the collector still finds when it reaches
// them: clearing one of a cycle frees the rest by reference counting, and those are not
// counted.
local a = {};
local b = {};
a.b <- b;
b.a <- a;
a = null;
b = null;
print(collectgarbage() + "\n");
local x = [];
x.append(x);
x = null;
print(collectgarbage() + "\n");
local t = {};
local u = {};
local v = {};
t.u <- u;
u.v <- v;
v.t <- t;
t = null;
u = null;
v = null;
print(collectgarbage() + "\n");
print(collectgarbage() + "\n");
