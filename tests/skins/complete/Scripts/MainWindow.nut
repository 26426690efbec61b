// The test skin's main window: a frame with one page (a shaped background and a button). Once the page
// has laid itself out it reports so, and a timer closes the frame, which ends the launcher.
class MainPage extends PageWnd {
    function GetWindowClassName() { return "TestSkinPage"; }
    function GetClassStyle() { return SQ.UI_CLASSSTYLE_CHILD; }
    function GetDialogResource()
    {
        SetBackGround("background.png", 255, 0, 255);
        return "return DialogLayout({ name = \"canvas\", childs = [ Button({ name = \"play\", text = \"Play\", pos = \"10,10,90,34\" }) ] });";
    }
}

class MainFrame extends FrameWnd {
    function GetWindowClassName() { return "TestSkinFrame"; }
    function GetClassStyle() { return SQ.UI_CLASSSTYLE_FRAME; }
    function Notify(msg)
    {
        if (msg.sType == "windowinit") {
            print("skin: main window shown, sender " + msg.pSender.GetName());
            SetTimer(1, 50);
        }
    }
    function MessageHandle(message, wParam, lParam)
    {
        if (message == SQ.WM_TIMER && wParam == 1) {
            KillTimer(1);
            Close();
            return [ 0, true ];
        }
        return [ 0, false ];
    }
    function OnFinalMessage() { print("skin: main window closed"); }
}

g_MainFrame <- MainFrame();
g_MainFrame.Create({ name = "Test skin", style = SQ.UI_LAUNCHER_FRAME, width = 200, height = 120 });
g_MainPage <- MainPage();
g_MainFrame.SetPage(g_MainPage);
print("skin: main window created");
