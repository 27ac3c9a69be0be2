'use strict';
// The page's texts in the chamber's language: every element marked data-t shows its English
// text translated; the scripts translate what they write with quorvelT.
(function () {
  let texts = {};
  window.quorvelT = function (english) {
    return Object.prototype.hasOwnProperty.call(texts, english) ? texts[english] : english;
  };
  function apply() {
    document.querySelectorAll('[data-t]').forEach(function (el) {
      el.textContent = window.quorvelT(el.getAttribute('data-t'));
    });
    document.dispatchEvent(new Event('quorvel-texts'));
  }
  fetch('/api/texts', { credentials: 'same-origin' }).then(function (r) { return r.json(); })
    .then(function (t) { texts = t; apply(); }).catch(function () {});
})();
