// The functions the launcher calls by name while it updates the game. Each reports its
// arguments on one line.
function _MessageBox(subject, text, caption, flags)
{
    print("skin: _MessageBox " + subject + " | " + text + " | " + caption + " | " + flags);
}

function _ProcPostMessage(text)
{
    print("skin: _ProcPostMessage " + text);
}

function _ProcFileText(text)
{
    print("skin: _ProcFileText " + text);
}

function _SetProgressBarMax(value)
{
    print("skin: _SetProgressBarMax " + value);
}

function _SetProgressBarPos(value)
{
    print("skin: _SetProgressBarPos " + value);
}

function _SetAllFiles(total, done, percent)
{
    print("skin: _SetAllFiles " + total + " " + done + " " + percent);
}

function SetProgressState(state)
{
    print("skin: SetProgressState " + state);
}

function SetCheckZoneDef(zone)
{
    print("skin: SetCheckZoneDef " + zone);
}
