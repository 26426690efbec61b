// Finds every word and every date-like group in a text, 20000 times.
local text = "on 2024-01-15 the launcher fetched patch 512 from server 2, then 1999-12-31 came back"
local words = regexp("[a-z]+")
local dates = regexp("(\\d+)-(\\d+)-(\\d+)")
local count = 0
for (local round = 0; round < 20000; round++) {
  local pos = 0
  while (true) {
    local m = words.search(text, pos)
    if (m == null) break
    count++
    pos = m.end
  }
  pos = 0
  while (true) {
    local c = dates.capture(text, pos)
    if (c == null) break
    count += c.len()
    pos = c[0].end
  }
}
print(count + "\n")
