// A foreach over a generator keeps the index itself in its iterator (0 on the first pass), as
// the uncaught error's LOCALS show it.
function gen() { yield 10; yield 20; yield 30; }
foreach (i, v in gen()) {
    print(i + " " + v + "\n");
    if (i == 1) null.x;
}
