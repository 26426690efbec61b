// Edge patterns of the regular expressions: quantifier characters where no quantifier can
// take them, a ")" or "|" that starts a list, and "{" after a quantifier are literal characters;
// a list that ends before its first element is "letter expected"; a "-" after a class member
// always makes a range.
foreach (p in ["x*?", "[a-]", "a|", "()", "{1}", ")", "a{1}", "(a|)", "[-a]", "a)"]) {
  try {
    local r = regexp(p);
    print(p + ": ok " + r.match("") + " " + r.match("a") + " " + r.match("x") + "\n");
  } catch (e) {
    print(p + ": " + e + "\n");
  }
}
foreach (p in ["", "^", "*a", "+", "?x", "|a", "a||b", "x**", "(a*+)", "[a-\\d]", "[a-", "x{1}{2}", "[z-a]"]) {
  try { local r = regexp(p); print(p + ": ok " + r.match("") + "\n"); } catch (e) { print(p + ": " + e + "\n"); }
}
print(regexp("x*?").match("xx?") + " " + regexp(")").match(")") + " " + regexp("x{1}{2}").match("x{2}") + "\n");
