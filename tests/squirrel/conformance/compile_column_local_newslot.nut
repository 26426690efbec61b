// "<-" on a local is refused once the right-hand side is read: the error's column is after
// it.
local x; x <- 1 + 2;
