// Tables and classes are walked in the order of their hash nodes: a power-of-two node array
// (4 nodes to begin with), each key at `hash & (size - 1)` or chained into a free node found by
// scanning down from the end, rebuilt in walking order when full or mostly empty.
function keys(t) {
  local s = "";
  foreach (k, v in t) s += k + " ";
  return s;
}

print(keys({one=1, two=2, three=3, four=4, five=5, six=6}) + "\n");

// Integers hash to themselves: inserted downwards, walked by node.
local t = {};
for (local i = 20; i >= 0; i -= 1) t[i] <- i;
print(keys(t) + "\n");
// Removing most of them shrinks the table, one rebuild at a time.
for (local i = 0; i < 17; i += 1) delete t[i];
print(keys(t) + " (" + t.len() + ")\n");
t[3] <- 3;
t[40] <- 40;
print(keys(t) + "\n");

// Strings: collisions, and keys of 32 characters or more (only some characters are hashed).
local u = {};
foreach (k in ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"])
  u[k] <- 1;
print(keys(u) + "\n");
local long = {};
foreach (k in ["abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz012345678X",
               "Xbcdefghijklmnopqrstuvwxyz0123456789", "short", "a somewhat longer key of 64 characters, give or take a few char"])
  long[k] <- 1;
print(keys(long) + "\n");

// Floats hash to their integer part; 1, 1.0 and true are three keys.
local f = {};
f[1.5] <- 1; f[1] <- 2; f[2.25] <- 3; f[-3.5] <- 4; f[true] <- 5; f[0] <- 6; f[1.0] <- 7; f[7] <- 8;
print(keys(f) + "(" + f.len() + ")\n");

// A clone is rebuilt in walking order at the same size.
print(keys(clone u) + "\n");
local v = {};
foreach (k in ["k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"]) v[k] <- 1;
foreach (k in ["k2", "k4", "k6"]) delete v[k];
print(keys(v) + "| " + keys(clone v) + "\n");

// Slots added while walking are visited where the node order reaches them.
local g = {a = 1, b = 2};
local seen = "";
foreach (k, val in g) {
  seen += k + " ";
  if (g.len() < 12) g[k + "x"] <- 1;
}
print(seen + "(" + g.len() + ")\n");

// Class members are a table of the same kind; a derived class starts from a copy.
class A {
  zed = 1;
  why = 2;
  function ex() {}
  dub = 3;
  static vee = 4;
  you = 5;
}
class B extends A {
  tee = 6;
  function ess() {}
}
print(keys(A) + "\n");
print(keys(B) + "\n");
