#!/usr/bin/env python3
"""An independent model of the traffic scrambling and of the transfer-layer
control digest, written from their layouts with the shared constants of
fixed_constants.h. It prints, for each version, a prefix built from fixed
"random" bytes and the scrambled form of b"PTL golden vector", then three
digests; obscure_algorithm_test.cpp and transfer_layer_control_test cases
compare the C++ code with these lines."""
A,B,C=0x5D,0x3B,0x71; S1,S2=0x2F,0x65; D,E,F=0x1D,0x83,0x47; G,H,J,K=0x95,0x29,0xC5,0x4B
U123,U42,U43,R=0x3C,0x5A,0x96,3
def m(a,b): return (a*b)&0xff
def word(v,r13,r16): w=(v<<29)|(r13<<16)|r16; return [(w>>(8*i))&0xff for i in range(4)]
def pre123(v,r13,r16,b4,rnd):
    k=word(v,r13,r16)+[b4]; L=b4%4+9
    k+=rnd[:L-7]
    k.append(m(A,k[L-3])^m(B,L)); k.append(m(A,k[L-2])^((m(B,L)+C)&0xff)); assert len(k)==L; return k
def keylen4(var,s):
    x=s//4; return {41:8+x%5,42:7+x%6,43:5+x%8}[var]
def pre4(var,r13,r16,r,rnd):
    k=word(4,r13,r16); s=(4*r+(var-40))&0xff; k.append(s^m(S1,k[2])^m(S2,k[1]))
    assert (m(S1,k[2])^k[4]^m(S2,k[1]))==s
    L=keylen4(var,s)
    if var==41:
        k+=rnd[:L-7]; T=(m(E,k[3])+F)&0xff; k.append(m(D,k[L-3])^T); k.append(m(D,k[L-2])^T)
    elif var==42:
        mm=L-7; j=min(mm,2); k+=rnd[:j]; k.append(m(G,k[4+j])^m(H,k[3+j])); k+=rnd[j:j+mm-j]; k.append(m(J,k[L-2])^m(K,k[L-3]))
    else:
        k+=rnd[:L-5]
    assert len(k)==L,(var,len(k),L); return k
def stream(ver,key,data,enc=True):
    key=list(key); L=len(key); p=0; out=[]
    for b in data:
        n=0 if p+1==L else p+1
        if ver==41: key[p]^=((key[p]>>R)+key[n])&0xff
        else: key[p]^=(key[n]+{1:U123,2:U123,3:U123,42:U42,43:U43}[ver])&0xff
        k=key[p]
        if ver in (1,42): c=k^b
        elif ver in (2,43): c=(k+b)&0xff if enc else (b-k)&0xff
        else: c=(k-b)&0xff
        out.append(c); p=n
    return out
rnd=[0x11,0x22,0x33,0x44,0x55,0x66,0x77]
plain=list(b"PTL golden vector")
pres={1:pre123(1,0x0ABC,0x1234,0x07,rnd),2:pre123(2,0x1555,0xBEEF,0x04,rnd),3:pre123(3,0x0001,0x0203,0x05,rnd),
 41:pre4(41,0x0F0F,0xA5C3,9,rnd),42:pre4(42,0x1234,0x5678,17,rnd),43:pre4(43,0x0777,0x9ABC,5,rnd)}
for v,k in pres.items():
    c=stream(v,k,plain)
    assert stream(v,k,c,False)==plain
    print(v, ''.join('%02x'%b for b in k), ''.join('%02x'%b for b in c))
def digest(data):
    h=0x5B; add=0x11; M=(1<<64)-1
    for b in data:
        h=(h^(((h<<5)+b*((h&0x3F)+add))&M))&M; add+=7
    return h
import struct
hdr=struct.pack('<IIBI',59,13,132,0x01020304)
print('digest_req', hdr.hex(), '%016x'%digest(hdr))
print('digest_abc', '%016x'%digest(b'abc'))
print('digest_empty', '%016x'%digest(b''))
