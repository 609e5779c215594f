/*
 * Creates the reader for a client type number, owned by the caller. Types 2 and 3 share one class,
 * and a number without a case gives a null pointer, so an unchecked number needs a test of the
 * result.
 */
#include "mailreader/dbx_mail_reader.h"
#include "mailreader/mail_reader.h"
#include "mailreader/pst_mail_reader.h"
#include "mailreader/text_mail_readers.h"

namespace rec::mail {

std::unique_ptr<TroVanix> CreateMailReader(int clientType) {
    switch (clientType) {
        case kClientOutlookExpress:
            return std::make_unique<OEVanix>();
        case kClientOutlook:
            return std::make_unique<OutlookVanix>();
        case kClientEudora:
        case kClientNetscape:
            return std::make_unique<NetscapeVanix>();
        case kClientBecky:
            return std::make_unique<BeckyVanix>();
        case kClientLiveMail:
            return std::make_unique<LiveMailVanix>();
        default:
            return nullptr;
    }
}

}  // namespace rec::mail
