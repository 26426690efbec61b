// 200000 formatted lines: integers, strings and floats.
local total = 0
for (local i = 0; i < 200000; i++) {
  local line = format("%5d|%-8s|%.2f|%x", i, "item", i * 0.5, i)
  total += line.len()
}
print(total + "\n")
