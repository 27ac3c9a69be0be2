'use strict';
// Says why the last log-in did not go through; the server tells it by a code in the address.
(function () {
  const messages = {
    refused: 'Invalid username or password. Please try again!',
    right: 'This user may not use the chamber view.',
    wait: 'Too many failed log-ins. Please wait a moment and try again.',
    out: 'You are logged out.',
    expired: 'Your session has ended. Please log in again.'
  };
  const code = new URLSearchParams(window.location.search).get('e');
  const box = document.getElementById('login-message');
  function show() {
    if (code && Object.prototype.hasOwnProperty.call(messages, code)) {
      box.textContent = window.quorvelT(messages[code]);
      box.classList.toggle('error', code !== 'out');
    }
  }
  show();
  document.addEventListener('quorvel-texts', show);
})();
