/*
 * Lays out, paints and runs a centred dialog and reports how it ended to the window that asked for
 * it. The constructor packs the labels that have text into the front of the button arrays; SetUp
 * then measures, wraps and places everything, and Paint draws from what SetUp stored. Keys reach
 * the hidden-sequence check before they are acted on. A click, EXIT or the time-out closes the
 * window first and may then call the opener. CheckFatalError reuses the dialog for codes held in
 * static storage.
 */
#include "ui/framework/message_window.h"

#include <algorithm>
#include <cstdio>

#include "faces/event_core.h"
#include "foundation/group_manager_requests.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/controls/push_button.h"
#include "ui/framework/page_manager.h"
#include "faces/key_server.h"

namespace {

constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
constexpr int32_t kTitleFont = 10;
constexpr int32_t kMaxTitleWidth = 616;
// Least label size before kButtonPadding is added: the smallest button is 43 + 14 = 57 wide and 19
// + 14 = 33 high.
constexpr int16_t kMinButtonWidth = 43;
constexpr int16_t kMinButtonHeight = 19;
constexpr int32_t kButtonPadding = 14;
constexpr int32_t kButtonGap = 8;
constexpr int32_t kIconTextHeight = 43;
constexpr int32_t kTextFlags = 0x402;
constexpr int32_t kSchemeMessageText = 6;
constexpr int32_t kTextColourRegister = 2;

// The only event a timed message subscribes to: the event generator's
// redraw-timer expiry.
const int32_t kTimeoutEvents[1] = {0};

int32_t TextWidth(int32_t font, const tString& text)
{
    tTextSize size;
    if (MeasureText(font, text, size) != 0) return 0;
    return size.width;
}

}  // namespace

// Access codes typed on a message window over the opener pages named here.
// Only arrows and the zoom keys are used, so typing a code never presses a
// button or closes the message on the way.
const tKeySequenceRow kKeySequenceTable[kKeySequenceRows] = {
    {2036,
     {kKeyUp, kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyZoomIn, kKeyDown, kKeyZoomOut, kKeyLeft, kKeyUp, kKeyRight,
      kKeyZoomIn, kKeyDown, kKeyZoomOut, kKeySequenceEnd},
     -1},
    {1,
     {kKeyUp, kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyZoomIn, kKeyDown, kKeyZoomOut, kKeyLeft, kKeyUp, kKeyRight,
      kKeyZoomIn, kKeyDown, kKeyZoomOut, kKeySequenceEnd},
     7},
    {1001, {kKeyZoomIn, kKeyZoomIn, kKeyZoomOut, kKeyLeft, kKeyRight, kKeySequenceEnd}, 1014},
};

tMessageWindow::tMessageWindow(const tSharedRef<tWindow>& opener, const tString& title, const tString& text,
                               int32_t icon, int32_t timeoutMs, uint8_t cancelable, int16_t defaultButton,
                               const tString& label1, const tString& label2, const tString& label3,
                               const tString& label4, uint8_t reportTimeout)
    : tWindow(opener, kMessageWindowId, tScreenPoint{0, 0}, tPageSize{1, 1}, 0),
      cancelable(cancelable),
      text(text),
      icon(icon),
      timeoutMs(timeoutMs),
      reportTimeout(reportTimeout),
      noIcon(icon == kNoMessageIcon ? 1 : 0)
{
    if (timeoutMs != 0) {
        eventCount = 1;
        eventList = kTimeoutEvents;
    } else {
        eventCount = 0;
    }
    this->title = title;
    controlCount = 0;
    sequencePosition = 0;
    sequenceRow = -1;
    // Looked up from the argument, before the opener member may be dropped below, so a message
    // without buttons still has its key sequence. The first matching row wins; -1 turns the check
    // off.
    const int32_t openerNumber = opener ? opener->pageId.number : -1;
    for (int16_t row = 0; row < kKeySequenceRows; ++row) {
        if (opener && kKeySequenceTable[row].pageNumber == openerNumber) {
            sequenceRow = row;
            break;
        }
    }
    // Empty labels are skipped and the rest close up, while buttonResults keeps the argument's
    // number. With labels 1 and 3 given and defaultButton 3, the second button has index 1, takes
    // the focus and reports 3.
    const tString* labels[4] = {&label1, &label2, &label3, &label4};
    for (int16_t k = 1; k <= 4; ++k) {
        if (labels[k - 1]->IsEmpty()) continue;
        buttonLabels[mButtonCount] = *labels[k - 1];
        buttonResults[mButtonCount] = k;
        if (k == defaultButton) focusIndex = mButtonCount;
        ++mButtonCount;
    }
    // Without buttons no result may reach the opener; dropping the reference also keeps
    // OnBroadcast from reporting a time-out.
    if (mButtonCount == 0) this->opener = nullptr;
}

tMessageWindow::~tMessageWindow()
{
    for (auto& label : buttonLabels) label = tString();
    text = tString();
    for (auto& button : buttons) button = nullptr;
    // controls points into buttons, a member that is gone by the time the base destructor runs, so
    // the base must not find it set.
    controls = nullptr;
}

int32_t tMessageWindow::Show(const tSharedRef<tWindow>& opener, const tString& title, const tString& text,
                             int32_t icon, int32_t timeoutMs, uint8_t cancelable, int16_t defaultButton,
                             const tString& label1, const tString& label2, const tString& label3,
                             const tString& label4, uint8_t reportTimeout)
{
    auto message = tSharedRef<tMessageWindow>::New(opener, title, text, icon, timeoutMs, cancelable, defaultButton,
                                                   label1, label2, label3, label4, reportTimeout);
    if (!message) return kPageStatusUnknown;
    return OpenChildWindow(tSharedRef<tWindow>(message));
}

void tMessageWindow::SetUp()
{
    // Buttons: the common size of the widest and tallest label; the font is
    // lowered until the row of buttons fits the screen.
    messageFont = kMessageFont;
    int32_t row = 0;
    // Each pass measures the labels again in the current font. Three buttons whose widest label is
    // 60 get buttonWidth 74 and row = 3 * 82 + 8 = 254, which fits; a row of 640 or more tries the
    // next lower font.
    for (;;) {
        int32_t w = kMinButtonWidth;
        int32_t h = kMinButtonHeight;
        for (int16_t i = 0; i < mButtonCount; ++i) {
            tTextSize size;
            if (MeasureText(messageFont, buttonLabels[i], size) != 0) continue;
            w = std::max(w, size.width);
            h = std::max(h, size.height);
        }
        buttonWidth = static_cast<int16_t>(w + kButtonPadding);
        buttonHeight = static_cast<int16_t>(h + kButtonPadding);
        row = mButtonCount * (buttonWidth + kButtonGap) + kButtonGap;
        // Font 0 is the smallest there is: a row that still does not fit is
        // kept as it is rather than lowering the font past the table.
        if (row < kScreenWidth || messageFont <= 0) break;
        --messageFont;
    }
    controls = buttons;
    controlCount = mButtonCount;
    if (mButtonCount > 0) neighbours = neighbourRows;

    // Room beside the text, matching textX in Paint: 12 on both sides makes 24; with an icon, 67
    // on the left and 12 on the right make 79.
    const int32_t iconSpace = noIcon != 0 ? 24 : 79;
    tString wrapped;
    tTextSize wrappedSize;
    if (WrapText(messageFont, text, kMessageWrapWidth, wrapped, wrappedSize) != 0) {
        wrapped = text;
        wrappedSize = tTextSize{};
    }
    int32_t textWidth = wrappedSize.width + iconSpace;
    const int32_t titleWidth = std::min(TextWidth(kTitleFont, title) + 24, kMaxTitleWidth);
    // A title wider than the text sets the box width, and the text is wrapped again to use the
    // room. Without an icon, a title of 300 asks for 324, so a text 200 wide is wrapped anew at
    // 324 - 48 = 276.
    if (titleWidth > textWidth) {
        const int32_t narrower = titleWidth - (noIcon != 0 ? 48 : 79);
        tString rewrapped;
        tTextSize rewrappedSize;
        if (narrower > 0 && WrapText(messageFont, text, narrower, rewrapped, rewrappedSize) == 0) {
            wrapped = rewrapped;
            wrappedSize = rewrappedSize;
        }
        textWidth = titleWidth;
    }
    // Paint draws this member, so it must hold the wrapped lines whose size the box is built on.
    text = wrapped;
    int32_t textHeight = wrappedSize.height;
    if (noIcon == 0) textHeight = std::max(textHeight, kIconTextHeight);

    const int32_t buttonRow = mButtonCount > 0 ? row : 0;
    int32_t w = std::max(textWidth, buttonRow);
    int32_t h = textHeight + 43 + (mButtonCount > 0 ? buttonHeight + kButtonGap : 0);
    w = std::min(w, kScreenWidth);
    h = std::min(h, kScreenHeight);
    width = static_cast<int16_t>(w);
    height = static_cast<int16_t>(h);
    x = static_cast<int16_t>((viewWidth >> 1) - (width >> 1));
    y = static_cast<int16_t>((viewHeight >> 1) - (height >> 1));
    right = static_cast<int16_t>(x + width - 1);
    bottom = static_cast<int16_t>(y + height - 1);

    // buttonRow already counts the gaps at both ends, so the first button starts one gap into the
    // centred row.
    int32_t bx = x + kButtonGap + ((width - buttonRow) >> 1);
    const int32_t by = bottom - buttonHeight - 7;
    for (int16_t i = 0; i < mButtonCount; ++i) {
        auto button = tSharedRef<tPushButton>::New(
            tPlacement{static_cast<int16_t>(bx), static_cast<int16_t>(by), buttonWidth, buttonHeight}, view);
        buttons[i] = tSharedRef<tControl>(button);
        if (button) {
            button->SetFont(messageFont);
            button->SetLabel(buttonLabels[i]);
        }
        // Up and down stay on the same button; left and right stop at the ends of the row instead
        // of wrapping round.
        SetNeighbours(i, i, i, static_cast<int16_t>(i > 0 ? i - 1 : 0),
                      static_cast<int16_t>(i + 1 < mButtonCount ? i + 1 : i));
        bx += buttonWidth + kButtonGap;
    }
}

void tMessageWindow::AfterFill()
{
    // The id is kept because OnDeactivate needs it to disarm the timer.
    if (timeoutMs != 0) mTimeoutId = CoreArmRedrawTimer(timeoutMs);
    tWindow::AfterFill();
}

void tMessageWindow::OnDeactivate()
{
    if (timeoutMs != 0) CoreDisarmRedrawTimer(mTimeoutId);
    tWindow::OnDeactivate();
}

void tMessageWindow::Paint()
{
    tWindow::Paint();
    if (!view || paintSuppressed != 0) return;
    tView& v = *view;
    v.SetClipRect(tClipRect{x, y, right, bottom});
    v.SetFont(messageFont);
    v.SetColorFromScheme(kTextColourRegister, kSchemeMessageText);
    int32_t textX = x + 12;
    if (noIcon == 0) {
        v.DrawIcon(x + 12, y + 31, icon, false, false);
        textX = x + 67;
    }
    const int32_t buttonArea = mButtonCount > 0 ? buttonHeight + kButtonGap : 0;
    // The y is halfway between the top 19 pixels and the button area: height 144 and buttonArea 41
    // give y + 19 + 42 = y + 61.
    v.DrawText(textX, y + 19 + ((height - buttonArea - 19) >> 1), text, kTextFlags, 0);
}

void tMessageWindow::FeedSequence(int32_t key)
{
    if (sequenceRow < 0) return;
    const tKeySequenceRow& row = kKeySequenceTable[sequenceRow];
    // A wrong key sends the sequence back to its start and is not itself tried as the first key.
    if (sequencePosition < 0 || sequencePosition >= kKeySequenceMax || row.keys[sequencePosition] != key) {
        sequencePosition = 0;
        return;
    }
    ++sequencePosition;
    // The row is complete when the next entry is the end mark or the array is used up. Going back
    // to 0 lets the same message take the sequence again.
    if (sequencePosition >= kKeySequenceMax || row.keys[sequencePosition] == kKeySequenceEnd) {
        sequencePosition = 0;
        if (row.popup >= 0) tGroupManagerClient().OpenPopup(tPopupId{kPageGroupMenu, row.popup});
    }
}

void tMessageWindow::Deliver(int16_t result)
{
    if (opener) opener->DeliverChildResult(result);
}

// The base operations may call each other (ZOOM OUT does what ZOOM IN
// does): only the key that came in is fed to the sequence check.
#define MESSAGE_KEY(Op, Key)                              \
    void tMessageWindow::Op(uint8_t pressed)              \
    {                                                     \
        const bool outer = !mInKey;                       \
        if (outer && pressed != 0) FeedSequence(Key);     \
        mInKey = true;                                    \
        tWindow::Op(pressed);                             \
        if (outer) mInKey = false;                        \
    }
// Presses count for the sequence, releases do not. If the base ZOOM OUT calls OnZoomInKey, that
// inner call finds mInKey set, feeds nothing and leaves the flag for the outer call to clear.
MESSAGE_KEY(OnUpKey, kKeyUp)
MESSAGE_KEY(OnDownKey, kKeyDown)
MESSAGE_KEY(OnLeftKey, kKeyLeft)
MESSAGE_KEY(OnRightKey, kKeyRight)
MESSAGE_KEY(OnEnterKey, kKeyEnter)
MESSAGE_KEY(OnPagesKey, kKeyPages)
MESSAGE_KEY(OnMenuKey, kKeyMenu)
MESSAGE_KEY(OnZoomInKey, kKeyZoomIn)
MESSAGE_KEY(OnZoomOutKey, kKeyZoomOut)
#undef MESSAGE_KEY

void tMessageWindow::OnExitKey(uint8_t pressed)
{
    // EXIT acts on release. No row contains it, so feeding it only resets a half-typed sequence.
    if (pressed != 0) return;
    FeedSequence(kKeyExit);
    if (cancelable != 0) {
        Close();
        if (mButtonCount > 0) Deliver(0);
    } else {
        BeepInvalidKey();
    }
}

void tMessageWindow::OnControlClicked(int16_t index)
{
    // Close comes before the result, so the opener's handler runs after this message has been told
    // to go. An index outside the buttons closes without a result.
    Close();
    if (index >= 0 && index < mButtonCount) Deliver(buttonResults[index]);
}

void tMessageWindow::OnBroadcast(int32_t /*event*/)
{
    // The timer expiry is the one event subscribed to, so the event number is not checked. The
    // opener gets 0, the same result as for EXIT.
    Close();
    if (reportTimeout != 0 && opener) Deliver(0);
}

// ---- the fatal error window -------------------------------------------------------

uint32_t* FatalErrorCodes()
{
    static uint32_t codes[kFatalErrorCodeCount] = {};
    return codes;
}

bool& FatalErrorShown()
{
    static bool shown = false;
    return shown;
}

void CheckFatalError(tWindow& window)
{
    uint32_t* codes = FatalErrorCodes();
    // The first code alone decides: later codes without it open nothing. The flag is set before
    // Show, so a check made while the message opens does not open another.
    if (FatalErrorShown() || codes[0] == 0) return;
    FatalErrorShown() = true;
    tString text("Please call customer service!");
    for (int32_t i = 0; i < kFatalErrorCodeCount; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "\n%u", static_cast<unsigned>(codes[i]));
        text.Append(tString(number));
    }
    for (int32_t i = 0; i < kFatalErrorCodeCount - 1; ++i) codes[i] = 0;
    // With no labels and no time-out, the message stays until EXIT and reports nothing back.
    tSharedRef<tWindow> opener(&window);
    (void)tMessageWindow::Show(opener, tString("Yikes"), text, kIconFatalError, 0, 1, 0, tString(), tString(),
                               tString(), tString(), 0);
}
