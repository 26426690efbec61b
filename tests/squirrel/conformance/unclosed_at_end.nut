// A block left open at the end of the source is "expression expected": the statement that
// would close it reads the end as an expression. So is a class body.
foreach (source in ["while (1) {", "function f() {", "if (x) {", "class C {",
                    "switch (x) { case 1:", "foreach (a in b) { local c = 1;", "{ {"]) {
    try {
        compilestring(source);
        print(source + " -> compiled\n");
    } catch (e) {
        print(source + " -> " + e + "\n");
    }
}
