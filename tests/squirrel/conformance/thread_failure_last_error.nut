// A failed call or wakeup of a thread gives the caller the calling VM's last error, not the
// thread's own error: null when the caller has raised none, else the last one it raised.
local t = newthread(function() { throw "thread's own"; });
try { t.call(); } catch (e) print("call: " + typeof e + "\n");
try { throw "earlier"; } catch (e) {}
local t2 = newthread(function() { throw "thread's own"; });
try { t2.call(); } catch (e) print("call after an earlier error: " + e + "\n");
local u = newthread(function() { suspend(1); throw "after wakeup"; });
u.call();
try { u.wakeup(); } catch (e) print("wakeup: " + e + "\n");
