// After a verbatim string that spans lines, compile errors count columns from where the string
// started: the column runs on through its newlines.
local s = @"one
two"; local b = ;
