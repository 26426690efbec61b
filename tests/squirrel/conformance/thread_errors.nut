// A thread's call and wakeup run without an error report; the caller catches its own last error
// (null here: it has raised none), not the thread's (see thread_failure_last_error.nut).
local th = newthread(function(x) { local y = x + 1; throw "thread failed " + y; });
try { th.call(1); print("no error\n"); } catch (e) { print("caught: " + (e == null ? "null" : e) + "\n"); }
local th2 = newthread(function() { local v = suspend(1); return v + null.z; });
print(th2.call() + "\n");
try { th2.wakeup(5); print("no error\n"); } catch (e) { print("caught: " + (e == null ? "null" : e) + "\n"); }
print(th2.getstatus() + " " + th.getstatus() + "\n");
