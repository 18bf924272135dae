#include "formulet/tree.h"

#include <utility>

namespace formulet {

Node::~Node() {
  if (children_.empty()) return;
  // Unlink the subtree into a work list instead of recursing, so that no tree
  // is too deep to destroy.
  std::vector<Node> pending = std::move(children_);
  while (!pending.empty()) {
    Node node = std::move(pending.back());
    pending.pop_back();
    for (Node& child : node.children_) pending.push_back(std::move(child));
    node.children_.clear();
  }
}

std::size_t Node::depth() const {
  std::size_t deepest = 0;
  std::vector<std::pair<const Node*, std::size_t>> pending{{this, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const Node& child : node->children_) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

std::string Node::to_string() const {
  std::string out(operator_name(operator_.kind));
  if (operator_.kind == OperatorKind::Const) {
    out += ' ' + operator_.value.to_debug_string();
  } else if (!operator_.identifier.empty()) {
    out += ' ' + operator_.identifier;
  }
  if (!children_.empty()) {
    out += '[';
    for (std::size_t i = 0; i < children_.size(); ++i) {
      if (i > 0) out += ", ";
      out += children_[i].to_string();
    }
    out += ']';
  }
  return out;
}

namespace {

Node make_node(OperatorKind kind) { return Node(Operator{kind, {}, {}}); }

bool ends_value(TokenKind kind) {
  switch (kind) {
    case TokenKind::RightParen:
    case TokenKind::Identifier:
    case TokenKind::Float:
    case TokenKind::Int:
    case TokenKind::Boolean:
    case TokenKind::String: return true;
    default: return false;
  }
}

bool is_assignment_token(TokenKind kind) { return kind >= TokenKind::Assign && kind <= TokenKind::OrAssign; }

OperatorKind operator_for(TokenKind kind) {
  switch (kind) {
    case TokenKind::Plus: return OperatorKind::Add;
    case TokenKind::Star: return OperatorKind::Mul;
    case TokenKind::Slash: return OperatorKind::Div;
    case TokenKind::Percent: return OperatorKind::Mod;
    case TokenKind::Hat: return OperatorKind::Exp;
    case TokenKind::Eq: return OperatorKind::Eq;
    case TokenKind::Neq: return OperatorKind::Neq;
    case TokenKind::Gt: return OperatorKind::Gt;
    case TokenKind::Lt: return OperatorKind::Lt;
    case TokenKind::Geq: return OperatorKind::Geq;
    case TokenKind::Leq: return OperatorKind::Leq;
    case TokenKind::And: return OperatorKind::And;
    case TokenKind::Or: return OperatorKind::Or;
    case TokenKind::Not: return OperatorKind::Not;
    case TokenKind::Assign: return OperatorKind::Assign;
    case TokenKind::PlusAssign: return OperatorKind::AddAssign;
    case TokenKind::MinusAssign: return OperatorKind::SubAssign;
    case TokenKind::StarAssign: return OperatorKind::MulAssign;
    case TokenKind::SlashAssign: return OperatorKind::DivAssign;
    case TokenKind::PercentAssign: return OperatorKind::ModAssign;
    case TokenKind::HatAssign: return OperatorKind::ExpAssign;
    case TokenKind::AndAssign: return OperatorKind::AndAssign;
    case TokenKind::OrAssign: return OperatorKind::OrAssign;
    case TokenKind::Comma: return OperatorKind::Tuple;
    case TokenKind::Semicolon: return OperatorKind::Chain;
    default: return OperatorKind::RootNode;
  }
}

bool has_room(const Node& node) {
  const auto max = max_operands(node.op().kind);
  return !max || node.children().size() < *max;
}

}  // namespace

class TreeBuilder {
public:
  Result<Node> build(std::vector<Token> tokens) {
    stack_.push_back(make_node(OperatorKind::RootNode));
    bool previous_ends_value = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      Token& token = tokens[i];
      const Token* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
      auto inserted = take(token, next, previous_ends_value);
      if (!inserted) return std::unexpected(std::move(inserted).error());
      previous_ends_value = ends_value(token.kind);
    }
    auto collapsed = collapse_sequences();
    if (!collapsed) return std::unexpected(std::move(collapsed).error());
    if (stack_.size() > 1) return std::unexpected(error::UnmatchedOpeningParenthesis{});
    Node root = std::move(stack_.back());
    stack_.pop_back();
    if (root.depth() > kMaxTreeDepth) return too_deep();
    return root;
  }

private:
  static std::unexpected<EvalError> too_deep() {
    return std::unexpected(EvalError(error::CustomMessage{"the formula nests deeper than " +
                                                          std::to_string(kMaxTreeDepth) + " levels"}));
  }

  Result<void> take(Token& token, const Token* next, bool previous_ends_value) {
    switch (token.kind) {
      case TokenKind::LeftParen:
        if (stack_.size() >= kMaxTreeDepth) return too_deep();
        stack_.push_back(make_node(OperatorKind::RootNode));
        return {};
      case TokenKind::RightParen: {
        if (stack_.size() < 2) return std::unexpected(error::UnmatchedClosingParenthesis{});
        auto collapsed = collapse_sequences();
        if (!collapsed) return std::unexpected(std::move(collapsed).error());
        Node group = std::move(stack_.back());
        stack_.pop_back();
        return insert(std::move(group));
      }
      case TokenKind::Minus:
        return insert(make_node(previous_ends_value ? OperatorKind::Sub : OperatorKind::Neg));
      case TokenKind::Identifier: {
        OperatorKind kind = OperatorKind::VariableIdentifierRead;
        if (next != nullptr && is_assignment_token(next->kind)) {
          kind = OperatorKind::VariableIdentifierWrite;
        } else if (next != nullptr && (next->kind == TokenKind::LeftParen || next->kind == TokenKind::Identifier ||
                                       next->kind == TokenKind::Float || next->kind == TokenKind::Int ||
                                       next->kind == TokenKind::Boolean || next->kind == TokenKind::String)) {
          kind = OperatorKind::FunctionIdentifier;
        }
        return insert(Node(Operator{kind, {}, std::move(token.identifier)}));
      }
      case TokenKind::Float:
      case TokenKind::Int:
      case TokenKind::Boolean:
      case TokenKind::String:
        return insert(Node(Operator{OperatorKind::Const, std::move(token.value), {}}));
      default: return insert(make_node(operator_for(token.kind)));
    }
  }

  Result<void> insert(Node node) {
    if (stack_.empty()) return std::unexpected(error::UnmatchedClosingParenthesis{});
    const OperatorKind kind = node.op().kind;
    Node& root = stack_.back();
    const OperatorKind root_kind = root.op().kind;
    if (is_sequence(kind)) {
      if (root_kind == kind) {
        root.children_.push_back(make_node(OperatorKind::RootNode));
      } else if (root_kind == OperatorKind::RootNode) {
        node.children_.push_back(std::move(root));
        node.children_.push_back(make_node(OperatorKind::RootNode));
        stack_.back() = make_node(OperatorKind::RootNode);
        stack_.push_back(std::move(node));
      } else if (root_kind == OperatorKind::Chain) {
        // A tuple inside a chain: the chain's current element becomes the tuple's first.
        Node element = std::move(root.children_.back());
        root.children_.pop_back();
        node.children_.push_back(std::move(element));
        node.children_.push_back(make_node(OperatorKind::RootNode));
        stack_.push_back(std::move(node));
      } else {
        end_tuple_with_chain(std::move(node));
      }
      if (stack_.size() > kMaxTreeDepth) return too_deep();
      return {};
    }
    if (is_sequence(root_kind)) return insert_by_precedence(root.children_.back(), std::move(node));
    return insert_by_precedence(root, std::move(node));
  }

  // A ";" after a "," at the same level. The chain binds less tightly than
  // the tuple, so the whole tuple becomes one element of the chain, just as
  // "(1, 2); 3" reads: "1, 2; 3" gives 3, and "1; 2, 3; 4" chains 1, the
  // tuple (2, 3) and 4.
  void end_tuple_with_chain(Node chain) {
    Node tuple = std::move(stack_.back());
    stack_.pop_back();
    // Below a tuple lies either the chain it was started in, or the empty
    // element placeholder that was pushed when the tuple was made.
    if (!stack_.empty() && stack_.back().op().kind == OperatorKind::Chain) {
      stack_.back().children_.push_back(std::move(tuple));
      stack_.back().children_.push_back(make_node(OperatorKind::RootNode));
      return;
    }
    chain.children_.push_back(std::move(tuple));
    chain.children_.push_back(make_node(OperatorKind::RootNode));
    stack_.push_back(std::move(chain));
  }

  Result<void> insert_by_precedence(Node& target, Node node) {
    Node* x = &target;
    if (is_leaf(x->op().kind)) return std::unexpected(error::AppendToLeafNode{});
    const OperatorKind n = node.op().kind;
    std::size_t descended = 0;
    while (true) {
      if (has_room(*x)) {
        x->children_.push_back(std::move(node));
        return {};
      }
      Node& last = x->children_.back();
      const OperatorKind l = last.op().kind;
      const bool descend =
          precedence(l) < precedence(n) || n == OperatorKind::Neg || n == OperatorKind::Not ||
          n == OperatorKind::FunctionIdentifier ||
          (precedence(l) == precedence(n) && ((l == OperatorKind::Assign && n == OperatorKind::Assign) ||
                                              (l == OperatorKind::FunctionIdentifier &&
                                               n == OperatorKind::FunctionIdentifier)));
      if (descend) {
        if (is_leaf(l)) return std::unexpected(error::AppendToLeafNode{});
        if (has_room(last)) {
          last.children_.push_back(std::move(node));
          return {};
        }
        // Each step down is one more level of nesting; stopping here also
        // keeps every insertion walk short.
        if (++descended + stack_.size() > kMaxTreeDepth) return too_deep();
        x = &last;
        continue;
      }
      if (is_leaf(n)) return std::unexpected(error::AppendToLeafNode{});
      if (n == OperatorKind::RootNode &&
          (x->op().kind == OperatorKind::RootNode || !node.children_.empty() || l == OperatorKind::RootNode)) {
        return std::unexpected(error::ParenthesisWithoutOperator{});
      }
      Node taken = std::move(last);
      last = std::move(node);
      last.children_.push_back(std::move(taken));
      return {};
    }
  }

  Result<void> collapse_sequences() {
    if (stack_.empty()) return std::unexpected(error::UnmatchedClosingParenthesis{});
    while (true) {
      Node& current = stack_.back();
      if (current.op().kind == OperatorKind::RootNode) {
        if (current.children_.size() > 1) return std::unexpected(error::ParenthesisWithoutOperator{});
        return {};
      }
      if (stack_.size() < 2) return std::unexpected(error::UnmatchedClosingParenthesis{});
      Node sequence = std::move(current);
      stack_.pop_back();
      stack_.back().children_.push_back(std::move(sequence));
    }
  }

  std::vector<Node> stack_;
};

Result<Node> build_tree(std::vector<Token> tokens) { return TreeBuilder().build(std::move(tokens)); }

}  // namespace formulet
