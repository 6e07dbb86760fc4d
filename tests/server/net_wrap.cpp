// The platform's datagram send for the network tests: a packet addressed to
// the server under test is sent from the socket of the test client that is
// sending; other packets for the loopback network 127/8 go out as usual;
// packets for any other address are only recorded, never sent.
#include "tests/server/net_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

extern "C" void __real_Sys_SendPacket(int length, const void *data, netAddress_t to);

namespace netfix {
int sendingSocket = -1;
netAddress_t serverAddress;
std::vector<CapturedPacket> captured;
void (*watchSent)(int length, const void *data, netAddress_t to);
long long sentToServer;
} // namespace netfix

extern "C" void __wrap_Sys_SendPacket(int length, const void *data, netAddress_t to)
{
    using namespace netfix;
    if (watchSent && !NET_CompareAdr(to, serverAddress))
        watchSent(length, data, to);
    if (to.type != ADDR_IP || to.ip[0] != 127) {
        CapturedPacket p;
        p.to = to;
        p.data.assign((const unsigned char *)data, (const unsigned char *)data + length);
        captured.push_back(p);
        return;
    }
    if (NET_CompareAdr(to, serverAddress) && sendingSocket >= 0) {
        sentToServer++;
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = to.port;
        memcpy(&sa.sin_addr, to.ip, 4);
        sendto(sendingSocket, data, length, 0, (struct sockaddr *)&sa, sizeof(sa));
        return;
    }
    __real_Sys_SendPacket(length, data, to);
}
