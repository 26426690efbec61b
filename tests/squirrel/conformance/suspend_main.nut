// suspend() outside any thread parks the main machine: the host call returns and the rest of
// the script does not run.
print("before\n");
function f() {
  print("in f\n");
  suspend(1);
  print("not printed\n");
}
f();
print("not printed either\n");
