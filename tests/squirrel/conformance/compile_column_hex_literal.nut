// A hexadecimal literal of more than eight digits is refused once it is read whole: the
// error's column is after the literal.
local a = 0x123456789;
