// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/HttpTransfer.h"

namespace clipvane
{

// Puts every field back to the value its member initializer gives, detaching the observer and the
// cancel flag too, so a reused transfer carries nothing over from the last request.
void CHttpTransfer::Reset()
{
    m_observer = nullptr;
    m_cancel = nullptr;
    m_inactivityTimeout = 30;
    m_readChunkSize = 0;
    m_info = HttpTransferInfo();
    m_proxyMode = 0;
    m_proxyServer.clear();
    m_proxyPort = 80;
    m_userName.clear();
    m_password.clear();
    m_url.clear();
    m_expectedTotalSize = -1;
}

int32_t CHttpTransfer::NotifyBegin()
{
    if (IsCancelled())
    {
        return 1;
    }
    // Without an observer the answer is -1; the three forwarders differ only in the callback they
    // reach.
    return m_observer == nullptr ? -1 : m_observer->OnTransferBegin(Identity(), m_info);
}

int32_t CHttpTransfer::NotifyProgress()
{
    if (IsCancelled())
    {
        return 1;
    }
    return m_observer == nullptr ? -1 : m_observer->OnTransferProgress(Identity(), m_info);
}

int32_t CHttpTransfer::NotifyEnd()
{
    if (IsCancelled())
    {
        return 1;
    }
    return m_observer == nullptr ? -1 : m_observer->OnTransferEnd(Identity(), m_info);
}

} // namespace clipvane
