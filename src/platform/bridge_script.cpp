#include "platform/bridge_script.hpp"

#include "support/json_text.hpp"

namespace quillora {
namespace {

// A call travels as one JSON text and its answer comes back as one: the shell reads the text into
// memory it wipes and builds no JavaScript value from it, so no secret of a request or an answer is
// left in the shell's JavaScript heap. The answer comes as the message of the post's rejection, the
// one way the shell can give a text without making a value of it. Answers are an envelope,
// {ok: true, value} or {ok: false, error}, so the page's promise rejects with the failure value
// itself (an ErrorObject or a plain text), never with a wrapper.
constexpr std::string_view kScriptBody = R"JS(
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillora;
  if (!channel || window.__QUILLORA_BRIDGE__) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const callbacks = new Map();
  let nextCallback = 1;

  const open = (reply) => {
    if (typeof reply === 'string') {
      let answer;
      try {
        answer = parse(reply);
      } catch {
        throw 'The command gave an answer that is not JSON.';
      }
      if (answer !== null && typeof answer === 'object') {
        if (answer.ok === true) return answer.value;
        if (answer.ok === false) throw answer.error;
      }
    }
    throw 'The desktop shell gave no answer.';
  };

  // The call's object has no prototype: JSON.stringify asks each object it writes for its toJSON,
  // and a getter a script put on Object.prototype would be handed the call, key and all. The text is
  // made in one piece, not joined from parts: every part holding the arguments would leave one more
  // copy of their secrets in the engine.
  const invoke = (command, args) =>
    new Promise((resolve) => {
      const call = { __proto__: null, cmd: String(command), key, args: args === undefined ? {} : args };
      resolve(post(stringify(call)));
    }).then(open, (failure) => open(failure instanceof Error ? failure.message : failure));

  const registerCallback = (callback) => {
    const id = nextCallback++;
    callbacks.set(id, callback);
    return id;
  };

  const unregisterCallback = (id) => {
    callbacks.delete(id);
  };

  const deliverEvent = (id, record) => {
    const callback = callbacks.get(id);
    if (callback === undefined) return;
    try {
      callback(record);
    } catch (error) {
      console.error(error);
    }
  };

  const bridge = Object.freeze({ invoke, registerCallback, unregisterCallback, deliverEvent, windowLabel });
  Object.defineProperty(window, '__QUILLORA_BRIDGE__', { value: bridge });
  Object.defineProperty(window, '__QUILLORA_DESKTOP__', { value: true });
})();
)JS";

}  // namespace

SecretString bridge_user_script(std::string_view invoke_key, std::string_view window_label) {
  SecretString script;
  script.append("(() => {\n  'use strict';\n  const key = ");
  append_json_string(script, invoke_key);
  script.append(";\n  const windowLabel = ");
  append_json_string(script, window_label);
  script.append(";");
  script.append(kScriptBody);
  return script;
}

}  // namespace quillora
