// Code is recorded under the line where its statement starts: an error or getstackinfos()
// inside a statement that spans several lines gives that first line.
function add(a, b) { return a + b; }
function callerLine() {
  return getstackinfos(2).line;
}
function wide() {
  local r = add(0,
    callerLine());
  print("getstackinfos: " + r + "\n");
}
wide();
try {
  local t = {
    a = 1,
    b = null.x
  };
} catch (e) {
  print("caught: " + e + "\n");
}
function report() {
  local s = add(
    1,
    null.y);
}
report();
