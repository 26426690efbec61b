// A main module that does not compile.
print("skin: this line never runs");
function Broken( {
