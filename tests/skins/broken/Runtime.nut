// A module that fails while it runs: the line after the error is not reached.
print("skin: Runtime.nut started");
local table = {};
print(table.missing);
print("skin: Runtime.nut finished");
