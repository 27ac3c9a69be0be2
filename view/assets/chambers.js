'use strict';
// The chambers' views on the network, as configured on this chamber (--peer).
(function () {
  const list = document.getElementById('chambers');
  function add(name, address, here) {
    const li = document.createElement('li');
    const a = document.createElement('a');
    a.href = address;
    a.textContent = name;
    li.appendChild(a);
    const small = document.createElement('span');
    small.className = 'quiet';
    small.textContent = ' ' + (here ? '(' + window.quorvelT('This chamber') + ')' : address);
    li.appendChild(small);
    list.appendChild(li);
  }
  fetch('/api/chambers', { credentials: 'same-origin' }).then(function (r) {
    if (r.status === 401) { window.location.href = '/login.html?e=expired'; return null; }
    return r.json();
  }).then(function (data) {
    if (!data) return;
    add(data.chamber, '/view.html', true);
    data.peers.forEach(function (p) {
      if (/^https:\/\//.test(p.address)) add(p.name, p.address, false);
    });
  });
})();
