// The demo skin's progress line: sizes in binary units, the speed over the last four seconds,
// the time left only once the speed is steady, and percent and speed over P2P.
dofile("Progress.nut");
local texts = { PROGRESS = "%s of %s · %s/s", PROGRESS_LEFT = "%s of %s · %s/s · about %s left",
    PROGRESS_UNKNOWN = "%s · %s/s", PROGRESS_P2P = "%d %% · %s/s" };
local T = function(key) : (texts) { return texts[key]; };
foreach (bytes in [ 0, 1023, 1536, 12897485, 41943040, 5368709120.0 ])
    print(SizeText(bytes) + "\n");
foreach (seconds in [ 0, 9, 59, 60, 200, 7300 ])
    print(DurationText(seconds) + "\n");
local total = 41943040;
local progress = DownloadProgress();
// A steady 3.2 MiB/s: the time left appears with the fourth tick.
foreach (bytes in [ 0, 3355443, 6710886, 10066329, 12897485 ]) {
    progress.Add(bytes);
    print(progress.Text(bytes, total, false, T) + "\n");
}
// An uneven transfer never shows a time left.
progress.Reset();
foreach (bytes in [ 0, 100000, 3000000, 3100000, 9000000 ]) {
    progress.Add(bytes);
    print(progress.Text(bytes, total, false, T) + "\n");
}
// A size the server has not told yet.
progress.Reset();
progress.Add(500);
print(progress.Text(500, 100, false, T) + "\n");
// Over P2P: the percent and the downloader's speeds, smoothed.
progress.Reset();
foreach (speed in [ 1048576, 3145728 ])
    progress.AddP2P(speed);
print(progress.Text(37, 100, true, T) + "\n");
