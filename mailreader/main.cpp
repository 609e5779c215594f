// velmora: the mail-store reader.
#include "mailreader/forms/mail_start.h"

int main(int argc, char** argv) { return rec::mail::RunMailReader(argc, argv); }
