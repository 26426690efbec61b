// The download's progress as the player reads it: sizes in binary units, the speed smoothed
// over the last few seconds, and the time left once that speed is steady. The skin feeds it
// the bytes at every tick of the download's progress timer (one a second).

// 1536 -> "1.5 KiB", 12897485 -> "12.3 MiB".
function SizeText(bytes)
{
    local units = [ "bytes", "KiB", "MiB", "GiB" ];
    local value = bytes.tofloat(), unit = 0;
    while (value >= 1024.0 && unit < units.len() - 1) {
        value /= 1024.0;
        unit++;
    }
    return unit == 0 ? format("%d %s", value.tointeger(), units[0]) : format("%.1f %s", value, units[unit]);
}

// Seconds as the player reads a wait: "9 s", "3 min", "2 h".
function DurationText(seconds)
{
    if (seconds < 60)
        return format("%d s", seconds < 1 ? 1 : seconds);
    if (seconds < 5400)
        return format("%d min", (seconds + 30) / 60);
    return format("%d h", (seconds + 1800) / 3600);
}

class DownloadProgress {
    // The bytes at the last ticks, the newest last; over P2P the speeds the downloader reported.
    ticks = null;
    speeds = null;

    constructor() { Reset(); }

    // Starts over (a new patch, or the transfer paused or resumed).
    function Reset() { ticks = []; speeds = []; }

    function Add(bytes)
    {
        ticks.append(bytes);
        if (ticks.len() > 6)
            ticks.remove(0);
    }

    // Over P2P: the downloader's own speed at this tick.
    function AddP2P(speed)
    {
        speeds.append(speed);
        if (speeds.len() > 4)
            speeds.remove(0);
    }

    // Bytes a second over the last four seconds (fewer at the start); 0 before two ticks. Over
    // P2P the mean of the downloader's last four speeds.
    function Speed()
    {
        if (speeds.len() > 0) {
            local sum = 0.0;
            foreach (speed in speeds)
                sum += speed;
            return sum / speeds.len();
        }
        local count = ticks.len();
        if (count < 2)
            return 0.0;
        local span = count - 1 < 4 ? count - 1 : 4;
        local gained = ticks[count - 1] - ticks[count - 1 - span];
        return gained <= 0 ? 0.0 : gained.tofloat() / span;
    }

    // Steady: each of the last three seconds within a quarter of their mean, which is above 0.
    function Steady()
    {
        local count = ticks.len();
        if (count < 4)
            return false;
        local steps = [];
        for (local i = count - 3; i < count; i++)
            steps.append(ticks[i] - ticks[i - 1]);
        local mean = (steps[0] + steps[1] + steps[2]) / 3.0;
        if (mean <= 0)
            return false;
        foreach (step in steps)
            if (fabs(step - mean) > mean / 4)
                return false;
        return true;
    }

    // The progress line. `text(key)` gives the formats: PROGRESS ("%s of %s · %s/s"),
    // PROGRESS_LEFT (the same with "about %s left"), PROGRESS_UNKNOWN ("%s · %s/s") for a
    // size the server has not told yet, and PROGRESS_P2P ("%d %% · %s/s"), where `now` is
    // the percent (fed with AddP2P, not Add).
    function Text(now, total, p2p, text)
    {
        local speed = Speed();
        if (p2p)
            return format(text("PROGRESS_P2P"), now.tointeger(), SizeText(speed));
        if (total <= 100 && now >= total)
            return format(text("PROGRESS_UNKNOWN"), SizeText(now), SizeText(speed));
        if (Steady() && now < total)
            return format(text("PROGRESS_LEFT"), SizeText(now), SizeText(total), SizeText(speed),
                DurationText(((total - now) / speed + 0.5).tointeger()));
        return format(text("PROGRESS"), SizeText(now), SizeText(total), SizeText(speed));
    }
}
