// After a block comment that spans lines, compile errors count columns from where the comment
// started: the column runs on through its newlines.
local a = 1; /* one
two */ local b = ;
