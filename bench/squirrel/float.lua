-- Float arithmetic mixed with integers: the points of a half-unit grid inside a circle
-- (4 * 10^6 points; every value is exact in 32-bit floats, so both languages agree).
local n = 1000
local r = 400.0
local inside = 0
for x = -n, n do
  local fx = x * 0.5
  for y = -n, n do
    local fy = y * 0.5
    if fx * fx + fy * fy <= r * r then inside = inside + 1 end
  end
end
print(inside)
