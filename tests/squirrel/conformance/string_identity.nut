// Every way of building a string gives the one string of that text: equal texts compare equal
// and find the same table slot, however they were made.
local parts = ["ka", "lo", "mi"];
::literal <- "kalomi";

function same(what, made)
{
    local t = {};
    t[literal] <- 1;
    print(what + ": " + (made == literal) + " " + (made in t) + " " + t.rawin(made) + "\n");
}

same("chain", parts[0] + parts[1] + parts[2]);
same("chain twice", (parts[0] + parts[1] + parts[2]) == (parts[0] + parts[1] + parts[2]) ? literal : "");
local s = parts[0];
s += parts[1];
s += parts[2];
same("+=", s);
local g = "";
foreach (p in parts)
    g += p;
same("+= from empty", g);
same("format", format("%s%s%s", "ka", "lo", "mi"));
same("tostring of a chain", (parts[0] + parts[1] + parts[2]).tostring());
same("slice", ("xx" + literal + "yy").slice(2, 8));
same("toupper/tolower", "KALOMI".tolower());
same("integer tail", ("kalom" + 1).slice(0, 5) + "i");
local n = "n" + 4 + 2;
print("number chain: " + (n == "n42") + "\n");
local b = blob(0);
foreach (c in literal)
    b.writen(c, 'c');
b.seek(0);
local r = "";
while (!b.eos())
    r += format("%c", b.readn('c'));
same("stream read", r);

// A word count keyed by built strings finds one slot per word.
local counts = {};
local words = ["a", "b", "c"];
for (local i = 0; i < 3000; i++) {
    local w = words[i % 3] + words[(i / 3) % 3] + words[(i / 9) % 3];
    if (w in counts)
        counts[w]++;
    else
        counts[w] <- 1;
}
print("distinct words: " + counts.len() + "\n");
local total = 0;
foreach (k, v in counts)
    total += v;
print("total: " + total + "\n");
