// A helper of the report's worker (worker.js), a worker of its own: hashes
// the files d88info's examination finds written, a batch of them at a time,
// while the examination goes on with the next images. Built by
// web/build.sh with the two checksum libraries (crc-32, hash-wasm's SHA-1)
// into one text that the report's worker starts its helpers from.
//
// In:  {batch, bytes, sizes}   the files back to back in `bytes`
// Out: {batch, digests}        24 bytes a file: its CRC-32 (most
//                              significant byte first), then its SHA-1
'use strict';

let hasher = null; // hash-wasm's SHA-1, made once (asynchronously)

onmessage = async (event) => {
  if (hasher === null) hasher = hashwasm.createSHA1();
  const sha1 = await hasher;
  const { batch, bytes, sizes } = event.data;
  const digests = new Uint8Array(sizes.length * 24);
  let at = 0;
  sizes.forEach((size, k) => {
    const file = bytes.subarray(at, at + size);
    at += size;
    const crc = CRC32.buf(file) >>> 0;
    digests.set([crc >>> 24, (crc >>> 16) & 255, (crc >>> 8) & 255, crc & 255], k * 24);
    sha1.init();
    sha1.update(file);
    digests.set(sha1.digest('binary'), k * 24 + 4);
  });
  postMessage({ batch, digests }, [digests.buffer]);
};
