-- Finds every word and every date-like group in a text, 20000 times.
local text = "on 2024-01-15 the launcher fetched patch 512 from server 2, then 1999-12-31 came back"
local count = 0
for round = 1, 20000 do
  for w in string.gmatch(text, "%l+") do count = count + 1 end
  local pos = 1
  while true do
    local s, e, a, b, c = string.find(text, "(%d+)-(%d+)-(%d+)", pos)
    if s == nil then break end
    count = count + 4
    pos = e + 1
  end
end
print(count)
