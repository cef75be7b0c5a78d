// Carries the terminal's bytes to the pty and the pty's output back, through the local
// server that bridge.py runs: a POST for each keystroke, in order, and a long poll for the
// output.
'use strict';

const bridge = {
  sending: Promise.resolve(),

  // Bytes the terminal sent for a key, one POST after another so that they keep their order.
  send(bytes) {
    this.sending = this.sending.then(() => fetch('/keys', {method: 'POST', body: bytes}));
  },

  // A string whose characters are bytes (each below 256), as bytes.
  bytesOf(text) {
    return Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);
  },

  // Tells the server that the terminal takes keys, so that it starts the program, and then
  // gives the program's output to write as it comes.
  async start(write) {
    await fetch('/ready', {method: 'POST'});
    for (let from = 0;;) {
      const answer = await fetch(`/screen?from=${from}`);
      const output = new Uint8Array(await answer.arrayBuffer());
      from += output.length;
      if (output.length) {
        write(output);
      }
    }
  },
};
