// Datagram transport over BSD sockets: one nonblocking, broadcast-capable
// UDP socket, optionally with every IPv4 datagram relayed through a SOCKS5
// server (RFC 1928, user name and password by RFC 1929). This platform has
// no IPX sockets: the IPX half stays closed through its silent
// unsupported-family path.
#include "core/common.h"
#include "include/kest_assert.h"
#include "include/platform_api.h"
#include "platform/sys_local.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#define MAX_LOCAL_ADDRESSES    16
// Two reserved bytes, a fragment number, an address type, four address bytes and two port bytes: 2
// + 1 + 1 + 4 + 2 = 10. Both NET_GetPacket and Sys_SendPacket index the header by these fixed
// offsets.
#define SOCKS_HEADER           10
// The relay's protocol bytes.
#define SOCKS_VERSION          5
#define SOCKS_AUTH_NONE        0
#define SOCKS_AUTH_PASSWORD    2 // user name and password
#define SOCKS_PASSWORD_VERSION 1 // of the user-name and password exchange
#define SOCKS_REPLY_OK         0
#define SOCKS_UDP_ASSOCIATE    3
#define SOCKS_ADDRESS_IPV4     1
#define SOCKS_TIMEOUT_SECONDS  10
#define SOCKS_MAX_CREDENTIAL   255

// Each descriptor is -1 while closed. The opening, receiving and closing code tests for that
// value, because 0 is a valid descriptor.
static int ipSocket = -1;
static int ipxSocket = -1;
static int socksSocket = -1;

// Set as the last step of a successful NET_OpenSocks and cleared together with the relay
// connection. While it is 1, socksSocket is open and socksRelayAddress is filled in.
static int usingSocks;
static struct sockaddr_in socksRelayAddress;
// relay header in front of the largest message
static unsigned char socksBuffer[SOCKS_HEADER + MAX_MSGLEN];

static unsigned char localIP[MAX_LOCAL_ADDRESSES][4];
static int numLocalIP;

// Start and stop of the whole layer, while networkingEnabled tells whether sockets are wanted. The
// two differ when both protocols are switched off: started, yet not enabled.
static int socketsStarted;
static int networkingEnabled;

static consoleVar_t *net_ip;
static consoleVar_t *net_port;
static consoleVar_t *net_noudp;
static consoleVar_t *net_noipx;
static consoleVar_t *net_socksEnabled;
static consoleVar_t *net_socksServer;
static consoleVar_t *net_socksPort;
static consoleVar_t *net_socksUsername;
static consoleVar_t *net_socksPassword;
static consoleVar_t *net_broadcast;

// ---- error names ----

// The last error: an errno value, or a resolver code offset by this base.
#define RESOLVER_ERROR_BASE 100000
static int netLastError;

// Call this straight after the failing system call, before printing or closing anything, since
// those calls may overwrite errno.
static void NET_NoteErrno(void)
{
    netLastError = errno;
}
static void NET_NoteResolverError(int code)
{
    // Resolver codes would collide with errno values, so they are shifted. With glibc's negative
    // codes, EAI_NONAME is -2 and becomes 100000 + 2 = 100002. EAI_SYSTEM means the real cause is
    // in errno, which is then kept unshifted.
    netLastError = code == EAI_SYSTEM ? errno : RESOLVER_ERROR_BASE - code;
}

const char *NET_ErrorName(void)
{
    return NET_ErrorNameFor(netLastError);
}

const char *NET_ErrorNameFor(int error)
{
    // Maps errno values and shifted resolver codes to the Winsock spelling used in messages. Codes
    // absent from the table fall through to the system's own text.
    static const struct {
        int code;
        const char *name;
    } names[] = {
        { EINTR, "WSAEINTR" },
        { EBADF, "WSAEBADF" },
        { EACCES, "WSAEACCES" },
        { EFAULT, "WSAEFAULT" },
        { EINVAL, "WSAEINVAL" },
        { EMFILE, "WSAEMFILE" },
        { EWOULDBLOCK, "WSAEWOULDBLOCK" },
        { EINPROGRESS, "WSAEINPROGRESS" },
        { EALREADY, "WSAEALREADY" },
        { ENOTSOCK, "WSAENOTSOCK" },
        { EDESTADDRREQ, "WSAEDESTADDRREQ" },
        { EMSGSIZE, "WSAEMSGSIZE" },
        { EPROTOTYPE, "WSAEPROTOTYPE" },
        { ENOPROTOOPT, "WSAENOPROTOOPT" },
        { EPROTONOSUPPORT, "WSAEPROTONOSUPPORT" },
        { ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT" },
        { EOPNOTSUPP, "WSAEOPNOTSUPP" },
        { EPFNOSUPPORT, "WSAEPFNOSUPPORT" },
        { EAFNOSUPPORT, "WSAEAFNOSUPPORT" },
        { EADDRINUSE, "WSAEADDRINUSE" },
        { EADDRNOTAVAIL, "WSAEADDRNOTAVAIL" },
        { ENETDOWN, "WSAENETDOWN" },
        { ENETUNREACH, "WSAENETUNREACH" },
        { ENETRESET, "WSAENETRESET" },
        // the name this code has always been reported by, so spelled
        { ECONNABORTED, "WSWSAECONNABORTEDAEINTR" },
        { ECONNRESET, "WSAECONNRESET" },
        { ENOBUFS, "WSAENOBUFS" },
        { EISCONN, "WSAEISCONN" },
        { ENOTCONN, "WSAENOTCONN" },
        { ESHUTDOWN, "WSAESHUTDOWN" },
        { ETOOMANYREFS, "WSAETOOMANYREFS" },
        { ETIMEDOUT, "WSAETIMEDOUT" },
        { ECONNREFUSED, "WSAECONNREFUSED" },
        { ELOOP, "WSAELOOP" },
        { ENAMETOOLONG, "WSAENAMETOOLONG" },
        { EHOSTDOWN, "WSAEHOSTDOWN" },
        { RESOLVER_ERROR_BASE - EAI_NONAME, "WSAHOST_NOT_FOUND" },
        { RESOLVER_ERROR_BASE - EAI_AGAIN, "WSATRY_AGAIN" },
        { RESOLVER_ERROR_BASE - EAI_FAIL, "WSANO_RECOVERY" },
#ifdef EAI_NODATA
        { RESOLVER_ERROR_BASE - EAI_NODATA, "WSANO_DATA" },
#endif
#ifdef EAI_ADDRFAMILY
        { RESOLVER_ERROR_BASE - EAI_ADDRFAMILY, "WSANO_DATA" },
#endif
    };
    for (const auto &n : names) {
        if (n.code == error)
            return n.name;
    }
    // Undoes the shift of NET_NoteResolverError: 100002 gives 100000 - 100002 = -2, the code
    // gai_strerror expects.
    if (error >= RESOLVER_ERROR_BASE)
        return gai_strerror(RESOLVER_ERROR_BASE - error);
    return strerror(error);
}

// ---- address conversion ----

// A dotted IPv4 address in the classic forms: besides a.b.c.d, "a.b.c"
// (the last part fills 16 bits), "a.b" (24) and "a" (32), as users and
// old configurations write them ("127.1").
static int NET_ReadDotted(const char *text, struct in_addr *out)
{
    return inet_aton(text, out) != 0;
}

// The caller's buffer must have room for a sockaddr_in. The port is copied as it stands, because
// netAddress_t already keeps it in network byte order. Address types without a branch here leave
// the structure zeroed, with no family set.
void Sys_AddressToSockaddr(const netAddress_t *adr, struct sockaddr *s)
{
    struct sockaddr_in *in = (struct sockaddr_in *)s;
    memset(in, 0, sizeof(*in));
    if (adr->type == ADDR_BROADCAST) {
        in->sin_family = AF_INET;
        in->sin_port = adr->port;
        // `net_broadcast` may narrow the broadcast to one subnet (or, in
        // tests, to a loopback address); anything but a dotted address is
        // the limited broadcast.
        if (!net_broadcast || !NET_ReadDotted(net_broadcast->text, &in->sin_addr))
            in->sin_addr.s_addr = INADDR_BROADCAST;
    } else if (adr->type == ADDR_IP) {
        in->sin_family = AF_INET;
        in->sin_port = adr->port;
        memcpy(&in->sin_addr.s_addr, adr->ip, 4);
    }
    // IPX addresses have no socket form here
}

// The inverse of Sys_AddressToSockaddr for IPv4, with the port again left in network byte order.
// Any other family yields ADDR_BAD with the remaining fields zero.
void Sys_SockaddrToAddress(const struct sockaddr *s, netAddress_t *adr)
{
    memset(adr, 0, sizeof(*adr));
    if (s->sa_family == AF_INET) {
        const struct sockaddr_in *in = (const struct sockaddr_in *)s;
        adr->type = ADDR_IP;
        memcpy(adr->ip, &in->sin_addr.s_addr, 4);
        adr->port = in->sin_port;
    } else {
        adr->type = ADDR_BAD;
    }
}

// 21 characters with '.' at index 8: network.node in hexadecimal.
static int NET_IsIpxText(const char *text)
{
    // The length follows from 8 digits of network, the dot and 12 digits of node: 8 + 1 + 12 = 21.
    // The digits themselves are not checked.
    return strlen(text) == 21 && text[8] == '.';
}

// Returns 1 with family and address filled in and the port left 0, so a caller that needs a port
// sets it afterwards. A return of 0 means IPX text or a failed lookup.
int Sys_TextToSockaddr(const char *text, struct sockaddr *s)
{
    struct sockaddr_in *in = (struct sockaddr_in *)s;
    memset(in, 0, sizeof(*in));
    if (NET_IsIpxText(text))
        return 0; // no IPX sockets on this platform
    in->sin_family = AF_INET;
    // A leading digit decides that the text is numeric, and such text does not reach the resolver.
    // A host name that begins with a digit therefore cannot be looked up here.
    if (text[0] >= '0' && text[0] <= '9') {
        // a malformed dotted address gives the broadcast address, which
        // callers refuse
        if (!NET_ReadDotted(text, &in->sin_addr))
            in->sin_addr.s_addr = INADDR_NONE;
        return 1;
    }
    // The lookup blocks until the resolver answers or gives up. The hints limit it to IPv4, which
    // is what makes the cast of ai_addr below valid, and the first result is taken.
    struct addrinfo hints, *result = NULL;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    int rc = getaddrinfo(text, NULL, &hints, &result);
    if (rc != 0 || !result) {
        NET_NoteResolverError(rc);
        return 0;
    }
    in->sin_addr = ((struct sockaddr_in *)result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return 1;
}

int Sys_ResolveAddress(const char *text, netAddress_t *adr)
{
    struct sockaddr_storage s;
    if (!Sys_TextToSockaddr(text, (struct sockaddr *)&s))
        return 0;
    Sys_SockaddrToAddress((struct sockaddr *)&s, adr);
    adr->port = 0;
    return 1;
}

// ---- local network ----

void NET_SetLocalAddresses(const unsigned char addresses[][4], int count)
{
    // Clamping both ends keeps the count within the table: 20 addresses store the first 16, and a
    // negative count empties the list.
    if (count > MAX_LOCAL_ADDRESSES)
        count = MAX_LOCAL_ADDRESSES;
    numLocalIP = count < 0 ? 0 : count;
    for (int i = 0; i < numLocalIP; i++)
        memcpy(localIP[i], addresses[i], 4);
}

// Compares by the historic address classes, without looking at real netmasks. Loopback and IPX
// addresses count as local outright, and other types that are not plain IP do not.
int Sys_AddressIsLocalNet(netAddress_t adr)
{
    if (adr.type == ADDR_LOOPBACK || adr.type == ADDR_IPX)
        return 1;
    if (adr.type != ADDR_IP)
        return 0;
    const unsigned char *a = adr.ip;
    if (a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1)
        return 1;
    for (int i = 0; i < numLocalIP; i++) {
        const unsigned char *l = localIP[i];
        if (a[0] < 128) {
            if (l[0] == a[0])
                return 1;
        } else if (a[0] < 192) {
            if (l[0] == a[0] && l[1] == a[1])
                return 1;
            // The private block 172.16 to 172.31 counts as one network although its second bytes
            // differ. 172.20 and 172.31 match because 20 & 0xF0 and 31 & 0xF0 are both 16, while
            // 172.32 gives 32 and does not.
            if (a[0] == 172 && l[0] == 172 && (a[1] & 0xF0) == 16 && (l[1] & 0xF0) == 16)
                return 1;
        } else {
            if (l[0] == a[0] && l[1] == a[1] && l[2] == a[2])
                return 1;
            if (a[0] == 192 && a[1] == 168 && l[0] == 192 && l[1] == 168)
                return 1;
        }
    }
    return 0;
}

void Sys_PrintLocalAddresses(void)
{
    for (int i = 0; i < numLocalIP; i++)
        Com_ConsolePrint("IP: %i.%i.%i.%i\n", localIP[i][0], localIP[i][1], localIP[i][2], localIP[i][3]);
}

// The host name often resolves only to a loopback or container address, so
// the addresses come from the interfaces themselves.
static void NET_FindLocalAddresses(void)
{
    char hostname[256];
    // Started afresh, since NET_OpenUdp calls this after each successful open and the addresses
    // would otherwise pile up.
    numLocalIP = 0;
    // Named without a lookup: resolving it could wait on a name server.
    if (gethostname(hostname, sizeof(hostname)) == 0) {
        // A name cut to fit the buffer may come back without a terminator, so one is forced.
        hostname[sizeof(hostname) - 1] = 0;
        Com_ConsolePrint("Hostname: %s\n", hostname);
    }
    struct ifaddrs *list = NULL;
    if (getifaddrs(&list) != 0)
        return;
    for (struct ifaddrs *ifa = list; ifa && numLocalIP < MAX_LOCAL_ADDRESSES; ifa = ifa->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read. Loopback interfaces that are up are kept.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !(ifa->ifa_flags & IFF_UP))
            continue;
        const struct sockaddr_in *in = (const struct sockaddr_in *)ifa->ifa_addr;
        memcpy(localIP[numLocalIP], &in->sin_addr.s_addr, 4);
        unsigned char *ip = localIP[numLocalIP];
        Com_ConsolePrint("IP: %i.%i.%i.%i\n", ip[0], ip[1], ip[2], ip[3]);
        numLocalIP++;
    }
    freeifaddrs(list);
}

// ---- sockets ----

static void NET_CloseSocket(int *s)
{
    if (*s != -1) {
        close(*s);
        *s = -1;
    }
}

// Returns a bound descriptor that the caller owns, or -1. Each failure after creation closes the
// socket first, so a retry on the next port leaks nothing.
static int UDP_OpenSocket(const char *iface, int port)
{
    if (iface && iface[0])
        Com_ConsolePrint("Opening IP socket: %s:%i\n", iface, port);
    else
        Com_ConsolePrint("Opening IP socket: localhost:%i\n", port);

    int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == -1) {
        NET_NoteErrno();
        // A system without this address family is treated as a normal condition and stays silent.
        // Other creation errors are printed.
        if (netLastError != EAFNOSUPPORT)
            Com_ConsolePrint("WARNING: UDP_OpenSocket: socket: %s\n", NET_ErrorName());
        return -1;
    }
    int on = 1;
    // NET_GetPacket calls recvfrom without first asking whether data is there. On a blocking
    // socket that call would stall the program until a datagram arrived.
    if (ioctl(s, FIONBIO, &on) == -1) {
        NET_NoteErrno();
        Com_ConsolePrint("WARNING: UDP_OpenSocket: ioctl FIONBIO: %s\n", NET_ErrorName());
        close(s);
        return -1;
    }
    // Without this option the system refuses a sendto to a broadcast address with EACCES, and
    // ADDR_BROADCAST packets would fail.
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == -1) {
        NET_NoteErrno();
        Com_ConsolePrint("WARNING: UDP_OpenSocket: setsockopt SO_BROADCAST: %s\n", NET_ErrorName());
        close(s);
        return -1;
    }
    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    // "localhost" here means every interface, not the loopback address. It is the default of
    // net_ip, so binding it literally would cut off other machines.
    if (!iface || !iface[0] || !strcasecmp(iface, "localhost")) {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = INADDR_ANY;
    } else if (!Sys_TextToSockaddr(iface, (struct sockaddr *)&address)) {
        // Replaces whatever the resolver noted, so an unusable interface name is reported like a
        // bind to an address this host does not have.
        netLastError = EADDRNOTAVAIL;
        Com_ConsolePrint("WARNING: UDP_OpenSocket: bind: %s\n", NET_ErrorName());
        close(s);
        return -1;
    }
    // Port -1 asks the system for a free port, which bind expresses as 0. Other values are
    // converted to network byte order.
    address.sin_port = port == -1 ? 0 : htons((unsigned short)port);
    if (bind(s, (struct sockaddr *)&address, sizeof(address)) == -1) {
        NET_NoteErrno();
        Com_ConsolePrint("WARNING: UDP_OpenSocket: bind: %s\n", NET_ErrorName());
        close(s);
        return -1;
    }
    return s;
}

// No IPX sockets exist on this platform: the unsupported address family is
// the silent failure of socket creation.
static int IPX_Socket(int port)
{
    (void)port;
    netLastError = EAFNOSUPPORT;
    return -1;
}

static void NET_OpenIpx(void)
{
    // With the result at -1, NET_GetPacket skips this socket and Sys_SendPacket returns before
    // sending to an IPX address.
    ipxSocket = IPX_Socket(net_port ? net_port->intValue : DEFAULT_SERVER_PORT);
}

// Sends or receives exactly length bytes on the relay connection; 0 on an
// error (errno set) and -1 when the relay closed the connection early.
static int SOCKS_SendAll(const unsigned char *data, int length)
{
    // The exchange runs on the relay connection NET_OpenSocks opened.
    KEST_ASSERT(socksSocket != -1);
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, where SIGPIPE
        // could end the process.
        ssize_t n = send(socksSocket, data, length, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The socket is blocking with a send timeout, so EAGAIN here means the time ran out.
            // It is noted as ETIMEDOUT to make the printed name fit.
            netLastError = (errno == EAGAIN || errno == EWOULDBLOCK) ? ETIMEDOUT : errno;
            return 0;
        }
        // TCP may accept fewer bytes than asked, so the loop carries on from where the last call
        // stopped.
        data += n;
        length -= (int)n;
    }
    return 1;
}

static int SOCKS_RecvAll(unsigned char *data, int length)
{
    KEST_ASSERT(socksSocket != -1);
    while (length > 0) {
        ssize_t n = recv(socksSocket, data, length, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            netLastError = (errno == EAGAIN || errno == EWOULDBLOCK) ? ETIMEDOUT : errno;
            return 0;
        }
        // Zero bytes is an orderly close, not an error, and errno says nothing about it. The
        // separate result lets SOCKS_Recv print "bad response" instead of an error name.
        if (n == 0)
            return -1;
        data += n;
        length -= (int)n;
    }
    return 1;
}

// One step of the exchange: prints the proxy's failure message.
static int SOCKS_Send(const unsigned char *data, int length)
{
    if (SOCKS_SendAll(data, length))
        return 1;
    Com_ConsolePrint("NET_OpenSocks: send: %s\n", NET_ErrorName());
    return 0;
}

static int SOCKS_Recv(unsigned char *data, int length)
{
    // Folds the three results into success or failure, so the exchange in NET_OpenSocks can chain
    // its steps with || and leave at the first that fails.
    int rc = SOCKS_RecvAll(data, length);
    if (rc == 1)
        return 1;
    if (rc == 0)
        Com_ConsolePrint("NET_OpenSocks: recv: %s\n", NET_ErrorName());
    else
        Com_ConsolePrint("NET_OpenSocks: bad response\n");
    return 0;
}

static void NET_OpenSocks(int port)
{
    // Cleared before anything can fail, so every early return below leaves packets going out
    // directly over the UDP socket.
    usingSocks = 0;
    NET_CloseSocket(&socksSocket);
    Com_ConsolePrint("Opening connection to SOCKS server.\n");

    socksSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socksSocket == -1) {
        NET_NoteErrno();
        Com_ConsolePrint("WARNING: NET_OpenSocks: socket: %s\n", NET_ErrorName());
        return;
    }

    struct addrinfo hints, *result = NULL;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    int rc = getaddrinfo(net_socksServer->text, NULL, &hints, &result);
    if (rc != 0 || !result) {
        NET_NoteResolverError(rc);
        Com_ConsolePrint("WARNING: NET_OpenSocks: gethostbyname: %s\n", NET_ErrorName());
        NET_CloseSocket(&socksSocket);
        return;
    }
    if (result->ai_family != AF_INET) {
        Com_ConsolePrint("WARNING: NET_OpenSocks: gethostbyname: address type was not AF_INET\n");
        freeaddrinfo(result);
        NET_CloseSocket(&socksSocket);
        return;
    }
    // Copied out because the resolver's list is freed on the next line, while the address is
    // needed for connect and perhaps again as the relay's own address.
    struct sockaddr_in server;
    memcpy(&server, result->ai_addr, sizeof(server));
    freeaddrinfo(result);
    server.sin_port = htons((unsigned short)net_socksPort->intValue);

    // A dead relay must not hang start-up: every step of the exchange,
    // the connection included, is bounded.
    struct timeval timeout = { SOCKS_TIMEOUT_SECONDS, 0 };
    setsockopt(socksSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(socksSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));

    if (connect(socksSocket, (struct sockaddr *)&server, sizeof(server)) == -1) {
        // On Linux a connect that outlasts the send timeout reports EINPROGRESS, so it is renamed
        // to a timeout.
        netLastError = (errno == EINPROGRESS || errno == EAGAIN) ? ETIMEDOUT : errno;
        Com_ConsolePrint("NET_OpenSocks: connect: %s\n", NET_ErrorName());
        NET_CloseSocket(&socksSocket);
        return;
    }

    const char *user = net_socksUsername->text;
    const char *pass = net_socksPassword->text;
    // Either credential is enough to offer the password method. With both empty, just the method
    // without authentication is offered.
    int rfc1929 = user[0] || pass[0];

    // Sized for the largest message, the password request: 1 + 1 + 255 + 1 + 255 = 513 bytes,
    // within 4 + 2 * 256 = 516. Raising the credential limit grows the buffer with it.
    unsigned char buf[4 + 2 * (SOCKS_MAX_CREDENTIAL + 1)];
    buf[0] = SOCKS_VERSION;
    if (rfc1929) {
        buf[1] = 2; // methods offered
        buf[2] = SOCKS_AUTH_NONE;
        buf[3] = SOCKS_AUTH_PASSWORD;
    } else {
        buf[1] = 1;
        buf[2] = SOCKS_AUTH_NONE;
    }
    if (!SOCKS_Send(buf, rfc1929 ? 4 : 3) || !SOCKS_Recv(buf, 2))
        goto fail;
    if (buf[0] != SOCKS_VERSION) {
        Com_ConsolePrint("NET_OpenSocks: bad response\n");
        goto fail;
    }
    // The relay picks one method. It may choose no authentication even when a password was
    // offered, and the password exchange below is then skipped.
    if (buf[1] != SOCKS_AUTH_NONE && buf[1] != SOCKS_AUTH_PASSWORD) {
        Com_ConsolePrint("NET_OpenSocks: request denied\n");
        goto fail;
    }

    if (buf[1] == SOCKS_AUTH_PASSWORD) {
        int ulen = (int)strlen(user);
        int plen = (int)strlen(pass);
        // the lengths travel in one byte each
        if (ulen > SOCKS_MAX_CREDENTIAL || plen > SOCKS_MAX_CREDENTIAL) {
            Com_ConsolePrint("NET_OpenSocks: user name or password longer than %i bytes\n",
                             SOCKS_MAX_CREDENTIAL);
            goto fail;
        }
        // Each string follows its length byte, with no terminator. User "bob" and password "xy"
        // give 1, 3, b, o, b, 2, x, y: 8 bytes.
        int len = 0;
        buf[len++] = SOCKS_PASSWORD_VERSION;
        buf[len++] = (unsigned char)ulen;
        memcpy(buf + len, user, ulen);
        len += ulen;
        buf[len++] = (unsigned char)plen;
        memcpy(buf + len, pass, plen);
        len += plen;
        int sent = SOCKS_Send(buf, len);
        // the password stays in this buffer no longer than needed
        memset(buf, 0, sizeof(buf));
        if (!sent || !SOCKS_Recv(buf, 2))
            goto fail;
        if (buf[0] != SOCKS_PASSWORD_VERSION) {
            Com_ConsolePrint("NET_OpenSocks: bad response\n");
            goto fail;
        }
        if (buf[1] != SOCKS_REPLY_OK) {
            Com_ConsolePrint("NET_OpenSocks: authentication failed\n");
            goto fail;
        }
    }

    // UDP associate from any address on our UDP port
    buf[0] = SOCKS_VERSION;
    buf[1] = SOCKS_UDP_ASSOCIATE;
    buf[2] = 0;
    buf[3] = SOCKS_ADDRESS_IPV4;
    buf[4] = buf[5] = buf[6] = buf[7] = 0;
    // High byte first, as the protocol wants: port 5000 is 0x1388 and travels as 0x13, 0x88. The
    // port arrives in host order, so it is split by hand.
    buf[8] = (unsigned char)((port >> 8) & 0xFF);
    buf[9] = (unsigned char)(port & 0xFF);
    // The ten-byte reply is read in parts of 2, 2 and 6. A refusal or a foreign address type is
    // thus reported without waiting for bytes that may not come, since the reply's length depends
    // on its address type.
    if (!SOCKS_Send(buf, 10) || !SOCKS_Recv(buf, 2))
        goto fail;
    if (buf[0] != SOCKS_VERSION) {
        Com_ConsolePrint("NET_OpenSocks: bad response\n");
        goto fail;
    }
    if (buf[1] != SOCKS_REPLY_OK) {
        Com_ConsolePrint("NET_OpenSocks: request denied: %i\n", buf[1]);
        goto fail;
    }
    if (!SOCKS_Recv(buf + 2, 2))
        goto fail;
    if (buf[3] != SOCKS_ADDRESS_IPV4) {
        Com_ConsolePrint("NET_OpenSocks: relay address is not IPV4: %i\n", buf[3]);
        goto fail;
    }
    if (!SOCKS_Recv(buf + 4, 6))
        goto fail;

    memset(&socksRelayAddress, 0, sizeof(socksRelayAddress));
    socksRelayAddress.sin_family = AF_INET;
    memcpy(&socksRelayAddress.sin_addr.s_addr, buf + 4, 4);
    // Already in network byte order, so it is copied unconverted. NET_GetPacket later compares it
    // directly with the sender's port.
    memcpy(&socksRelayAddress.sin_port, buf + 8, 2);
    // an unspecified relay address means the relay server's own
    if (socksRelayAddress.sin_addr.s_addr == INADDR_ANY)
        socksRelayAddress.sin_addr = server.sin_addr;
    // Set after the relay address is complete, because from here on Sys_SendPacket wraps its IPv4
    // packets for that address.
    usingSocks = 1;
    return; // the TCP connection stays open while the relay is used

fail:
    // Every failed step ends here with usingSocks still 0, which keeps the flag and the connection
    // in agreement.
    NET_CloseSocket(&socksSocket);
}

static void NET_OpenUdp(void)
{
    // Tries ten consecutive ports so that several instances can share a machine: with net_port
    // 5000 it goes from 5000 to 5009 and keeps the first that binds. The settings must be
    // registered before this runs.
    int base = net_port->intValue;
    int i;
    for (i = 0; i < 10; i++) {
        ipSocket = UDP_OpenSocket(net_ip->text, base + i);
        if (ipSocket != -1)
            break;
    }
    if (ipSocket == -1) {
        Com_ConsolePrint("WARNING: Couldn't allocate IP port\n");
        return;
    }
    // Publishes the port really bound. If 5000 and 5001 were taken, net_port now reads 5002, and
    // the relay is told that same number.
    Cvar_Assign("net_port", va("%i", base + i));
    net_port->changed = 0; // our own adjustment is no reason to reopen
    if (net_socksEnabled->intValue)
        NET_OpenSocks(base + i);
    NET_FindLocalAddresses();
}

// ---- configuration ----

static int NET_NoteChanged(consoleVar_t **slot, const char *name, const char *value, int flags)
{
    *slot = Cvar_Get(name, value, flags);
    // Reading the mark also clears it, so a change is reported to one caller and not again until
    // the setting changes anew.
    int changed = (*slot)->changed;
    (*slot)->changed = 0;
    return changed;
}

// Registers the settings; true when any of them changed since last time.
static int NET_GetSettings(void)
{
    int changed = 0;
    // The results are joined with |= and not ||, because every call must run: each one also fills
    // its pointer and clears its mark.
    changed |= NET_NoteChanged(&net_noudp, "net_noudp", "0", CVF_ARCHIVE | CVF_LATCH);
    changed |= NET_NoteChanged(&net_noipx, "net_noipx", "0", CVF_ARCHIVE | CVF_LATCH);
    changed |= NET_NoteChanged(&net_socksEnabled, "net_socksEnabled", "0", CVF_ARCHIVE | CVF_LATCH);
    changed |= NET_NoteChanged(&net_socksServer, "net_socksServer", "", CVF_ARCHIVE | CVF_LATCH);
    changed |= NET_NoteChanged(&net_socksPort, "net_socksPort", "1080", CVF_ARCHIVE | CVF_LATCH);
    changed |= NET_NoteChanged(&net_socksUsername, "net_socksUsername", "", CVF_ARCHIVE | CVF_LATCH);
    // never archived: the password is not written to the configuration file
    changed |= NET_NoteChanged(&net_socksPassword, "net_socksPassword", "", CVF_LATCH);
    changed |= NET_NoteChanged(&net_ip, "net_ip", "localhost", CVF_LATCH);
    changed |= NET_NoteChanged(&net_port, "net_port", va("%i", DEFAULT_SERVER_PORT), CVF_LATCH);
    // read at each send, so it needs no reopening
    net_broadcast = Cvar_Get("net_broadcast", "255.255.255.255", 0);
    return changed;
}

void NET_RegisterSettings(void)
{
    // The answer is dropped but the marks are cleared, so a change seen here no longer makes a
    // later NET_RestartSockets reopen the sockets.
    NET_GetSettings();
}

static void NET_CloseAll(void)
{
    NET_CloseSocket(&ipSocket);
    NET_CloseSocket(&socksSocket);
    // Must be cleared along with the relay connection, as Sys_SendPacket asserts that the
    // connection is open whenever it relays.
    usingSocks = 0;
    NET_CloseSocket(&ipxSocket);
}

void NET_ConfigureSockets(int enable)
{
    // Comes first because the settings' pointers are null until it has run, and the next test
    // reads two of them.
    int changed = NET_GetSettings();
    if (net_noudp->intValue && net_noipx->intValue)
        enable = 0;

    // The state is compared by value, so callers pass 0 or 1. When it is unchanged, a reopen
    // happens just for enabled sockets with a changed setting; otherwise the call does nothing.
    if (enable == networkingEnabled) {
        if (!changed || !enable)
            return;
        // The old sockets go first: opening overwrites ipSocket without closing it, and a port
        // still held would push the new socket to the next number.
        NET_CloseAll();
    } else {
        networkingEnabled = enable;
        if (!enable) {
            NET_CloseAll();
            return;
        }
    }
    if (!net_noudp->intValue)
        NET_OpenUdp();
    if (!net_noipx->intValue)
        NET_OpenIpx();
}

void NET_StartSockets(void)
{
    socketsStarted = 1;
    Com_ConsolePrint("Winsock Initialized\n");
    // This takes the changed marks, so the call below opens the sockets because the state goes
    // from 0 to 1, not because of a change.
    NET_RegisterSettings();
    NET_ConfigureSockets(1);
}

void NET_StopSockets(void)
{
    if (!socketsStarted)
        return;
    // Also resets networkingEnabled to 0, which is what lets a later NET_StartSockets open
    // everything again.
    NET_ConfigureSockets(0);
    socketsStarted = 0;
}

void NET_RestartSockets(void)
{
    if (!socketsStarted)
        return;
    // Passing the current state asks for a reopen if a setting changed, and leaves disabled
    // networking off.
    NET_ConfigureSockets(networkingEnabled);
}

// ---- traffic ----

int NET_GetPacket(netAddress_t *from, msg_t *msg)
{
    // IP is asked before IPX and at most one packet is returned per call, so a caller repeats the
    // call to take more. On success the payload runs from readcount to cursize.
    const int sockets[2] = { ipSocket, ipxSocket };
    for (int k = 0; k < 2; k++) {
        int s = sockets[k];
        if (s == -1)
            continue;
        struct sockaddr_storage fromAddress;
        socklen_t fromLength = sizeof(fromAddress);
        ssize_t ret = recvfrom(s, msg->data, msg->maxsize, 0, (struct sockaddr *)&fromAddress, &fromLength);
        if (ret < 0) {
            NET_NoteErrno();
            // an ICMP refusal surfaces as ECONNREFUSED: as silent as a reset
            if (netLastError != EWOULDBLOCK && netLastError != EAGAIN && netLastError != ECONNRESET &&
                netLastError != ECONNREFUSED && netLastError != EINTR)
                Com_ConsolePrint("NET_GetPacket: %s\n", NET_ErrorName());
            continue;
        }
        const struct sockaddr_in *in = (const struct sockaddr_in *)&fromAddress;
        // Both address and port must match the relay. Datagrams from elsewhere are taken as direct
        // ones and keep their sender's address.
        if (s == ipSocket && usingSocks && fromAddress.ss_family == AF_INET &&
            in->sin_addr.s_addr == socksRelayAddress.sin_addr.s_addr &&
            in->sin_port == socksRelayAddress.sin_port) {
            // Too short for a header, reserved bytes not zero, a fragment, or not IPv4: the
            // datagram is dropped. Fragments are not reassembled, hence the demand for a zero
            // third byte.
            if (ret < SOCKS_HEADER || msg->data[0] != 0 || msg->data[1] != 0 || msg->data[2] != 0 ||
                msg->data[3] != SOCKS_ADDRESS_IPV4)
                continue;
            // The true sender is taken from the header, since recvfrom names the relay.
            memset(from, 0, sizeof(*from));
            from->type = ADDR_IP;
            memcpy(from->ip, msg->data + 4, 4);
            memcpy(&from->port, msg->data + 8, 2);
            // The header stays in the buffer and is stepped over. A relayed datagram of 110 bytes
            // gives readcount 10 and cursize 110, which leaves 100 bytes of payload.
            msg->readcount = SOCKS_HEADER;
        } else {
            Sys_SockaddrToAddress((struct sockaddr *)&fromAddress, from);
            msg->readcount = 0;
        }
        // recvfrom cuts a longer datagram to the buffer size without an error. A completely full
        // buffer might therefore be a cut one and is dropped, so the largest accepted datagram is
        // maxsize - 1 bytes.
        if (ret >= msg->maxsize) {
            Com_ConsolePrint("Oversize packet from %s\n", NET_AdrToText(*from));
            continue;
        }
        msg->cursize = (int)ret;
        return 1;
    }
    return 0;
}

void Sys_SendPacket(int length, const void *data, netAddress_t to)
{
    int s;
    if (to.type == ADDR_IP || to.type == ADDR_BROADCAST)
        s = ipSocket;
    else if (to.type == ADDR_IPX || to.type == ADDR_BROADCAST_IPX)
        s = ipxSocket;
    else
        Com_RaiseError(ERRLEVEL_FATAL, "Sys_SendPacket: bad address type");
    // A closed socket drops the packet silently, so callers need not know which protocols are
    // open.
    if (s == -1 || length < 0)
        return;

    struct sockaddr_in address;
    Sys_AddressToSockaddr(&to, (struct sockaddr *)&address);
    ssize_t ret;
    // Broadcasts bypass the relay and go straight to the local network, even while relaying is on.
    if (usingSocks && to.type == ADDR_IP) {
        // The relay is used only while its connection stays open: both
        // are set up together and closed together.
        KEST_ASSERT(socksSocket != -1);
        // socksBuffer has room for exactly MAX_MSGLEN bytes behind the header, and the copy below
        // relies on this bound.
        if (length > MAX_MSGLEN) {
            Com_DeveloperPrint("Sys_SendPacket: %i bytes are too long for the relay\n", length);
            return;
        }
        socksBuffer[0] = socksBuffer[1] = socksBuffer[2] = 0;
        socksBuffer[3] = SOCKS_ADDRESS_IPV4;
        // Here the header names the final destination, while sendto addresses the relay. Address
        // and port are copied unconverted, both being in network byte order.
        memcpy(socksBuffer + 4, to.ip, 4);
        memcpy(socksBuffer + 8, &to.port, 2);
        memcpy(socksBuffer + SOCKS_HEADER, data, length);
        ret = sendto(s, socksBuffer, length + SOCKS_HEADER, 0, (struct sockaddr *)&socksRelayAddress,
                     sizeof(socksRelayAddress));
    } else {
        ret = sendto(s, data, length, 0, (struct sockaddr *)&address, sizeof(address));
    }
    if (ret == -1) {
        NET_NoteErrno();
        // A full send queue or an earlier ICMP refusal loses the datagram quietly. Nothing is
        // queued or sent again, as with any datagram lost on the way.
        if (netLastError == EWOULDBLOCK || netLastError == EAGAIN || netLastError == ECONNREFUSED)
            return;
        // Quiet for broadcasts alone: the same error for a single IP destination is printed below.
        if (netLastError == EADDRNOTAVAIL && to.type == ADDR_BROADCAST)
            return;
        Com_ConsolePrint("NET_SendPacket: %s\n", NET_ErrorName());
    }
}
