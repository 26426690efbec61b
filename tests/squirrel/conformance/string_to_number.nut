// A number in a string without a "." is read as a 32-bit C long: it saturates at the limits,
// for tofloat too; the rest of the text after the number is ignored.
print("3000000000".tointeger() + " " + "-3000000000".tointeger() + " " + "3000000000".tofloat() + " " + "-3000000000".tofloat() + " " + "1e12".tofloat() + "\n");
print("2147483648.0".tointeger() + " " + "12abc".tofloat() + " " + "-7.5x".tointeger() + "\n");
