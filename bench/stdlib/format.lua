-- 200000 formatted lines: integers, strings and floats.
local total = 0
for i = 0, 199999 do
  local line = string.format("%5d|%-8s|%.2f|%x", i, "item", i * 0.5, i)
  total = total + #line
end
print(total)
