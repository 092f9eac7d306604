"""The factory test peer on a TAP device of its own: answers ARP for its
address (10.0.0.1 unless a third argument gives another) and ICMP echo
requests, with its own checksum code, and prints the source address of each
echo request. Arguments: seconds to run, the TAP name[, the peer's address].
Needs root (/dev/net/tun, ip link)."""
import fcntl, os, struct, select, subprocess, sys, time
TUNSETIFF=0x400454ca; IFF_TAP=0x0002; IFF_NO_PI=0x1000
fd=os.open('/dev/net/tun', os.O_RDWR)
fcntl.ioctl(fd, TUNSETIFF, struct.pack('16sH', sys.argv[2].encode(), IFF_TAP|IFF_NO_PI))
subprocess.run(['ip','link','set',sys.argv[2],'up'], check=True)
peer_mac=bytes([2,0,0,0,0,1]); peer_ip=bytes(int(p) for p in (sys.argv[3] if len(sys.argv)>3 else '10.0.0.1').split('.'))
def cs(b):
    if len(b)%2: b+=b'\0'
    s=sum(struct.unpack('!%dH'%(len(b)//2), b)); 
    while s>>16: s=(s&0xffff)+(s>>16)
    return (~s)&0xffff
end=time.time()+float(sys.argv[1])
while time.time()<end:
    r,_,_=select.select([fd],[],[],0.1)
    if not r: continue
    f=os.read(fd,2048)
    t=f[12:14]
    if t==b'\x08\x06' and f[38:42]==peer_ip and f[20:22]==b'\0\1':
        rep=f[6:12]+peer_mac+b'\x08\x06'+f[14:20]+b'\0\2'+peer_mac+peer_ip+f[22:32]
        os.write(fd,rep)
    elif t==b'\x08\x00' and f[23]==1 and f[34]==8:
        ip=bytearray(f[14:34]); icmp=bytearray(f[34:14+struct.unpack('!H',f[16:18])[0]])
        ip[12:16],ip[16:20]=ip[16:20],ip[12:16]; ip[10:12]=b'\0\0'; ip[10:12]=struct.pack('!H',cs(bytes(ip)))
        icmp[0]=0; icmp[2:4]=b'\0\0'; icmp[2:4]=struct.pack('!H',cs(bytes(icmp)))
        os.write(fd,f[6:12]+peer_mac+b'\x08\x00'+bytes(ip)+bytes(icmp))
        print('echo request from %d.%d.%d.%d' % tuple(f[26:30]), flush=True)
