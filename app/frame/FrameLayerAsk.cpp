/*
 * Answers the layer list's confirmations and notices with the platform's message boxes, and passes
 * on the frame's main window and job runner, each null without a frame.
 */
#include "FrameLayerAsk.h"

#include "MainFrame.h"
#include "platform/gui/MessageBox.h"

QWidget* CFrameLayerAsk::Parent() const { return m_pFrame ? m_pFrame->GetWidget() : nullptr; }

BOOL CFrameLayerAsk::Confirm(const char16_t* caption, const char16_t* text) { return gui::ShowMessage(caption, text); }

void CFrameLayerAsk::Notify(const char16_t* caption, const char16_t* text) { gui::ShowNotice(caption, text); }

CJobRunner* CFrameLayerAsk::GetJobRunner() { return m_pFrame ? m_pFrame->GetJobRunner() : nullptr; }
