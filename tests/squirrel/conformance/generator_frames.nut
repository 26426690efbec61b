// A resumed generator runs as a frame of the machine: an error inside it reports its frame,
// foreach has moved its index on before the generator runs, resumes nest as deep as calls,
// and a dead or running generator cannot be resumed.
function gen(n) {
  for (local i = 0; i < n; i += 1) {
    local sq = i * i;
    if (i == 2) sq = sq + null.oops;
    yield sq;
  }
  return "end";
}
local k = -1;
try {
  foreach (i, v in gen(5)) { k = i; print(i + ":" + v + " "); }
} catch (e) { print("\ncaught " + e + " at index " + k + "\n"); }
local idx = null;
try { foreach (i, v in gen(5)) idx = i; } catch (e) { print("index " + idx + "\n"); }
function nest(n) { if (n > 0) { local g = nest(n - 1); yield resume g; } else yield n; }
local g = nest(300);
print((resume g) + "\n");
local r = gen(1);
print((resume r) + " " + (resume r) + "\n");
try { resume r; } catch (e) { print(e + "\n"); }
function self() { yield resume me; }
me <- self();
try { resume me; } catch (e) { print(e + "\n"); }
foreach (i, v in gen(5)) print(v + " ");
